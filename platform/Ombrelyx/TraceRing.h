#pragma once

// A file of fixed size that keeps the latest rare events, whatever the trace levels, for whoever
// looks into a fault afterwards.

#include <array>
#include <memory>
#include <string_view>

#include "Vek/System.h"

namespace Ombrelyx {

/// The ring holds as many lines as these add up to.
using SizeSpec = std::array<U32, 10>;

/// A ring of plain-text lines of equal length, each of which starts with its number and its time.
/// The file is made at the first message. When it cannot be made, the message is lost and that is
/// all.
class TraceFile {
 public:
  static constexpr size_t lineLength = 256;

  TraceFile(std::string path, U32 lines);

  const std::string& path() const { return path_; }
  void write(std::string_view message);

 private:
  bool create();

  std::string path_;
  U32 lines_;
  U64 written_ = 0;
  Vek::Descriptor file_;
};

/// The process's ring; none until initialize() has run.
extern std::unique_ptr<TraceFile> theTraceFile;

/// Sets the ring up under $OMBRELYXDIR, or else the temporary directory. "%d" in the file name
/// becomes the process id. The last three arguments tune a binary ring and mean nothing to this
/// one.
void initialize(std::string fileName, const SizeSpec& size, const char* persistentPath,
                int persistentLevel, int maxStringLength);

/// Writes one message, if the ring is set up.
void message(std::string_view text);

}  // namespace Ombrelyx
