#pragma once

#include "host/Commands.h"
#include "host/LineReader.h"
#include "host/LineWriter.h"

namespace Host {

/// Takes commands from one descriptor, in order, and writes their replies to another.
class Console {
 public:
  Console(Commands& commands, int input, int output)
      : commands_(commands),
        reader_(input, [this](const LineReader::Line& line) { run(line); }),
        writer_(output) {
    reader_.requestLine();
  }

  /// Gives a slow reader the last replies.
  ~Console() { writer_.drain(); }

 private:
  void run(const LineReader::Line& line) {
    if (!commands_.ready()) return;
    commands_.run(line, [this](const std::string& reply) {
      return writer_.write(reply, [this] { reader_.requestLine(); });
    });
  }

  Commands& commands_;
  LineReader reader_;
  LineWriter writer_;
};

}  // namespace Host
