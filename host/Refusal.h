#pragma once

#include <stdexcept>

namespace Host {

/// Input that was turned down, and changed nothing. Its text is one line of valid UTF-8.
class Refusal : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

/// A state that is sound, but names a device that cannot be opened.
class DeviceRefusal : public Refusal {
 public:
  using Refusal::Refusal;
};

/// The agent's tables and the state disagree, which has been said, and the host must stop.
class Unrecoverable : public std::exception {
 public:
  const char* what() const noexcept override { return "the agent no longer follows the state"; }
};

}  // namespace Host
