/*
 * Turns each message into one numbered, time-stamped line and writes it over the oldest in a file
 * of fixed size. initialize() must run first, as message() drops its text while no ring exists.
 * The file itself is made by the first write, so setting up only fixes its path and size.
 */
#include "Ombrelyx/TraceRing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>

namespace Ombrelyx {
namespace {

std::string ringDirectory() {
  for (const char* variable : {"OMBRELYXDIR", "TMPDIR"}) {
    const char* directory = std::getenv(variable);
    if (directory && *directory) return directory;
  }
  return P_tmpdir;
}

/// The text, cut or padded to exactly one line of the ring.
std::string toLine(std::string text) {
  // A line break inside a message would split its slot in two. The unsigned type keeps bytes from
  // 0x80 up, as in UTF-8 text, from counting as control characters.
  std::ranges::replace_if(text, [](unsigned char c) { return c < ' '; }, ' ');
  text.resize(TraceFile::lineLength - 1, ' ');
  return text + '\n';
}

std::string timestamp() {
  const std::time_t now = Vek::system().time();
  std::tm utc{};
  std::array<char, 32> text{};
  if (gmtime_r(&now, &utc)) std::strftime(text.data(), text.size(), "%FT%TZ", &utc);
  return text.data();
}

}  // namespace

std::unique_ptr<TraceFile> theTraceFile;

// At least one line, since write() divides by the count.
TraceFile::TraceFile(std::string path, U32 lines)
    : path_(std::move(path)), lines_(std::max(lines, 1U)) {}

void TraceFile::write(std::string_view message) {
  if (!file_ && !create()) return;
  const std::string line =
      toLine(std::to_string(written_ + 1) + ' ' + timestamp() + ' ' + std::string(message));
  // With 1000 lines, message 1001 finds written_ at 1000 and so goes to offset 0, over message 1.
  const auto offset = static_cast<off_t>(written_ % lines_ * lineLength);
  // A failed write leaves the count, so the next message takes the same number and slot.
  if (pwrite(file_.get(), line.data(), line.size(), offset) > 0) ++written_;
}

bool TraceFile::create() {
  // The directory may be open to everybody, so never write through what already stands there.
  unlink(path_.c_str());
  Vek::Descriptor file(
      open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (!file) return false;
  const std::string blank = toLine({});
  for (U32 line = 0; line < lines_; ++line) {
    if (::write(file.get(), blank.data(), blank.size()) < 0) return false;
  }
  // Set only once the blank lines are written, so after a failure the next message starts over.
  file_ = std::move(file);
  return true;
}

void initialize(std::string fileName, const SizeSpec& size, const char* /*persistentPath*/,
                int /*persistentLevel*/, int /*maxStringLength*/) {
  constexpr std::string_view processId = "%d";
  if (const size_t at = fileName.find(processId); at != fileName.npos) {
    fileName.replace(at, processId.size(), std::to_string(getpid()));
  }
  theTraceFile = std::make_unique<TraceFile>(ringDirectory() + '/' + fileName,
                                             std::accumulate(size.begin(), size.end(), 0U));
}

void message(std::string_view text) {
  if (theTraceFile) theTraceFile->write(text);
}

}  // namespace Ombrelyx
