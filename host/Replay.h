#pragma once

#include <functional>
#include <memory>
#include <random>

#include "host/Hardware.h"

struct pcap;

namespace Host {

/// Offers the frames of a pcap or pcapng file to a port, sampled and framed as the hardware would.
class Replay {
 public:
  /// How many samples the agent has made so far, as it says at once when asked.
  using SampleCount = std::function<U64()>;

  /// Raises Refusal for anything but a regular file that holds a capture of Ethernet frames.
  Replay(std::string path, SampleCount samplesMade);

  /// Offers the next batch, and returns whether the file goes on. Raises Refusal where the file is
  /// broken, after offering the frames before that place.
  bool offerBatch(const Hardware::Inlet& inlet);

  /// The frames played: those of the batches offered, taken or not.
  U64 frames() const { return frames_; }
  /// The frames that became samples, which is what the agent's sample count grew by since the
  /// replay began: the agent drops some that the hardware took, such as those that were captured
  /// too short. It asks the agent, so it is for the end of the replay.
  U64 sampled() const { return samplesMade_() - samplesBefore_; }

 private:
  [[noreturn]] void refuse(const std::string& why) const;
  /// Raises std::bad_alloc for ENOMEM.
  [[noreturn]] void refuseFailure(int error) const;
  std::FILE* openFile();
  bool takes(U32 rate);

  std::string path_;
  SampleCount samplesMade_;
  std::vector<char> readBuffer_;
  std::unique_ptr<pcap, void (*)(pcap*)> capture_;
  std::mt19937_64 random_{std::random_device()()};
  U64 frames_ = 0;
  U64 samplesBefore_ = 0;
};

}  // namespace Host
