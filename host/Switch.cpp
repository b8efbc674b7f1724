#include "host/Switch.h"

#include <cstring>
#include <fstream>
#include <streambuf>

#include "Vek/Error.h"
#include "Vek/HugePages.h"
#include "host/State/Json.h"

namespace Host {
namespace {

void checkDevice(DeviceCheck& check, Pexon::IntfId intf, const PortWiring* before,
                 const PortWiring* after) {
  if (!after || (before && *before == *after)) return;
  try {
    check(*after);
  } catch (const Vek::ErrnoException& failure) {
    const std::string where = after->netns.empty() ? "" : " in " + after->netns.stringValue();
    const std::string place = pointer({"interfaces", intf.stringValue(), "device"});
    // The state names a device that is there, but that the agent cannot sample.
    if (failure.error() == Pexon::notEthernet) {
      throw Refusal(place + ": " + after->device + where + " is " + failure.text());
    }
    throw DeviceRefusal(place + ": cannot open " + after->device + where + ": " + failure.text());
  }
}

/// Reads a text in place: a copy of a long patch could take the memory that applying it needs.
class TextBuffer : public std::streambuf {
 public:
  explicit TextBuffer(std::string_view text) {
    char* start = const_cast<char*>(text.data());
    setg(start, start, start + text.size());
  }
};

}  // namespace

Switch::Switch(const std::filesystem::path& netnsFolder, Say say)
    : hardware_(models_.hwConfig, models_.hwStatus, say),
      writer_(models_, hardware_, netnsFolder, say),
      say_(std::move(say)) {
  writer_.write(Change(state_));
}

void Switch::load(const std::filesystem::path& file) {
  const auto name = [&] { return printable(file.native()); };
  const auto unreadable = [&](const std::string& reason) {
    return Refusal("cannot read " + name() + ": " + reason);
  };
  // Short of descriptors or memory, it is not the file's fault but the machine's: a failure to
  // start, not a bad state file. What the reading held has been given back by the time it is said.
  try {
    // A pipe or a terminal could hold the host up for ever, with no word of why.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (!error && !std::filesystem::is_regular_file(status)) throw unreadable("not a regular file");
    std::ifstream json(file, std::ios::binary);
    if (!json) {
      const int reason = errno;
      if (Vek::lacksResources(reason)) throw std::runtime_error(unreadable(std::strerror(reason)));
      throw unreadable(std::strerror(reason));
    }
    try {
      apply(json);
    } catch (const std::ios::failure& failure) {
      throw unreadable(failure.code().message());
    } catch (const NotJson& refused) {
      // Its line and column mean nothing without the file.
      throw Refusal(name() + ": " + refused.what());
    }
    Vek::preferHugePagesForHeap();
  } catch (const OutOfMemoryWhileParsing&) {
    throw std::runtime_error("cannot read " + name() + ": out of memory while parsing it");
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("cannot load " + name() + ": out of memory");
  }
}

void Switch::patch(std::string_view json) {
  try {
    TextBuffer text(json);
    std::istream stream(&text);
    apply(stream);
  } catch (const OutOfMemoryWhileParsing&) {
    throw Refusal("out of memory while parsing the command");
  } catch (const std::bad_alloc&) {
    throw Refusal("out of memory while applying the patch");
  }
}

void Switch::apply(std::istream& json) {
  Change change = readPatch(json, state_);
  DeviceCheck check;
  change.interfaces.forEach(
      [&check](Pexon::IntfId intf, const PortWiring* before, const PortWiring* after) {
        checkDevice(check, intf, before, after);
      });
  change.makeRoomIn(state_);
  try {
    writer_.write(change);
  } catch (const NotTakenBack& failure) {
    throw Unrecoverable({"a patch failed and could not be taken back (", failure.what(),
                         "): the agent no longer follows the state, so the host stops"});
  }
  std::move(change).commit(state_);
}

}  // namespace Host
