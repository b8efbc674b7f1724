#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "Vek/System.h"

namespace Testing {

/// Stands in the real system's place while it lives. Time moves only when the test says so; system
/// calls are real unless the test makes them fail; and the resolver never touches the network.
class SimulatedSystem : public Vek::System {
 public:
  enum class Call : U8 {
    open,
    ioctl,
    setns,
    socket,
    setsockopt,
    bind,
    sendto,
    recvmmsg,
    pthread_create
  };

  /// Decides a call's fate: 0 lets it through, anything else is its errno. `detail` is the address
  /// family for socket, bind and sendto, the option for setsockopt, and 0 for the others.
  using Fault = std::function<int(int detail)>;

  struct FabricRequest {
    unsigned long request;
    std::string text;
    bool operator==(const FabricRequest&) const = default;
  };

  SimulatedSystem();
  SimulatedSystem(const SimulatedSystem&) = delete;
  SimulatedSystem& operator=(const SimulatedSystem&) = delete;
  ~SimulatedSystem() override;

  /// Moves both clocks on, stopping at each alarm to let the event loop settle.
  void advance(Vek::Seconds duration);
  void stepWallClock(std::time_t step) { wallOffset_ += step; }
  /// Moves both clocks on and serves nothing: the time that a busy handler takes.
  void spend(Vek::Seconds duration) { now_ += duration; }

  void fail(Call call, Fault fault) { faults_[call] = std::move(fault); }
  void fail(Call call, int error) {
    fail(call, [error](int) { return error; });
  }
  void mend(Call call) { faults_.erase(call); }

  /// How often the call has been made, failures included.
  size_t count(Call call) { return counts_[call]; }

  /// The descriptors that were opened through the seam and are not closed yet, once those that
  /// close in the background have closed.
  const std::set<int>& openDescriptors() const;

  /// What the resolver knows besides address literals: host name to address literal.
  std::map<std::string, std::string> hosts;

  /// The value last given to each option of each descriptor: {descriptor, option} to value.
  std::map<std::pair<int, int>, int> socketOptions;
  /// Every set of flags that a datagram was sent with.
  std::set<int> sendFlags;

  /// Called before each close, on the thread that closes, such as the closer's: a close that takes
  /// long. Set it while no close is under way.
  std::function<void()> closing;

  /// Changes each message that recvmmsg received, as a kernel might have returned it.
  std::function<void(mmsghdr& message)> received;

  /// Whether /dev/fabric exists, and what it was asked.
  bool fabricPresent = false;
  std::vector<FabricRequest> fabricRequests;

  Vek::Seconds now() override { return now_; }
  std::time_t time() override { return wallOffset_ + static_cast<std::time_t>(now_); }
  int open(const char* path, int flags) override;
  int close(int descriptor) override;
  int ioctl(int descriptor, unsigned long request, void* argument) override;
  int setns(int descriptor, int type) override;
  int socket(int family, int type, int protocol) override;
  int setsockopt(int descriptor, int level, int option, const void* value,
                 socklen_t length) override;
  int bind(int descriptor, const sockaddr* address, socklen_t length) override;
  ssize_t sendto(int descriptor, const void* data, size_t size, int flags, const sockaddr* address,
                 socklen_t length) override;
  int recvmmsg(int descriptor, mmsghdr* messages, unsigned count, int flags) override;
  int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                     void* argument) override;
  int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                  addrinfo** results) override;

 protected:
  /// Counts the call; when it is to fail, sets errno and returns true.
  bool fails(Call call, int detail = 0);
  int opened(int descriptor);

 private:
  Vek::Seconds now_ = 1000;
  std::time_t wallOffset_ = 1'700'000'000;
  std::map<Call, Fault> faults_;
  std::map<Call, size_t> counts_;
  /// Background threads close through the seam too.
  std::mutex descriptorsMutex_;
  std::set<int> openDescriptors_;
  int fabric_ = -1;
};

}  // namespace Testing
