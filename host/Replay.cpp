#include "host/Replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include <pcap/pcap.h>

#include "host/Refusal.h"

namespace Host {
namespace {

constexpr size_t readBufferBytes = size_t{64} * 1024;

/// Keeps the loop turning when few frames are taken.
constexpr int mostFramesReadForABatch = 4096;

/// What pcap_next_ex returns for a frame.
constexpr int gotFrame = 1;

}  // namespace

Replay::Replay(std::string path, SampleCount samplesMade)
    : path_(std::move(path)), samplesMade_(std::move(samplesMade)), capture_(nullptr, &pcap_close) {
  std::FILE* file = openFile();
  std::array<char, PCAP_ERRBUF_SIZE> error{};
  // libpcap says in words of its own that it had no memory, and its allocator says so by errno.
  errno = 0;
  capture_.reset(pcap_fopen_offline(file, error.data()));
  if (!capture_) {
    const int failure = errno;
    std::fclose(file);
    if (failure == ENOMEM) throw std::bad_alloc();
    refuse(error.data());
  }
  if (pcap_datalink(capture_.get()) != DLT_EN10MB) refuse("not a capture of Ethernet frames");
  samplesBefore_ = samplesMade_();
}

void Replay::refuse(const std::string& why) const { throw Refusal(path_ + ": " + why); }

/// A want of memory is told as such, whatever the call that lacked it.
void Replay::refuseFailure(int error) const {
  if (error == ENOMEM) throw std::bad_alloc();
  refuse(std::strerror(error));
}

std::FILE* Replay::openFile() {
  if (path_.find('\0') != path_.npos) throw Refusal("a file name cannot hold a null character");
  // Opening or reading a pipe or a terminal could stall the loop for ever.
  const Vek::Descriptor opened(Vek::system().open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
  struct stat status{};
  if (!opened || fstat(opened.get(), &status) < 0) refuseFailure(errno);
  if (!S_ISREG(status.st_mode)) refuse("not a regular file");
  // Taken once the file is known to be there, so that a file that is not is refused as such even
  // when memory is short.
  readBuffer_.resize(readBufferBytes);

  // libpcap closes what it is given, so it gets a descriptor of its own.
  Vek::Descriptor copy(dup(opened.get()));
  std::FILE* file = copy ? fdopen(copy.get(), "rb") : nullptr;
  if (!file) refuseFailure(errno);
  copy.release();
  std::setvbuf(file, readBuffer_.data(), _IOFBF, readBuffer_.size());
  return file;
}

bool Replay::takes(U32 rate) {
  if (rate <= 1) return rate == 1;
  return std::uniform_int_distribution<U32>(1, rate)(random_) == 1;
}

bool Replay::offerBatch(const Hardware::Inlet& inlet) {
  Pexon::FrameBatch& batch = Pexon::FrameBatch::fresh();
  int result = gotFrame;
  int read = 0;
  for (; read < mostFramesReadForABatch && !batch.full(); ++read) {
    pcap_pkthdr* header = nullptr;
    const U8* bytes = nullptr;
    result = pcap_next_ex(capture_.get(), &header, &bytes);
    if (result != gotFrame) break;
    if (!takes(inlet.rate)) continue;
    // libpcap's buffer holds one frame at a time. A plain frame may need an outer header.
    const size_t slot = batch.frames().size();
    constexpr size_t room = Pexon::FrameBatch::outerHeaderBytes;
    Pexon::WireWriter(batch.buffer(slot, room + header->caplen).subspan(room))
        .bytes({bytes, header->caplen});
    batch.addInPlace(slot, room, header->caplen, header->len, inlet.framing);
  }
  // A frame is played once its batch is offered; a batch that could not be made is not.
  frames_ += read;
  inlet.source->offer(batch.frames());

  if (result == PCAP_ERROR) {
    refuse("after " + std::to_string(frames_) + (frames_ == 1 ? " frame: " : " frames: ") +
           pcap_geterr(capture_.get()));
  }
  return result == gotFrame;
}

}  // namespace Host
