#pragma once

// All access to bytes on the wire goes through these two cursors. Numbers are big-endian. Running
// off the end is a result, not an exception: the cursor stops there and ok() turns false for good,
// so a run of fields needs one test, after the last.

#include <bit>
#include <concepts>
#include <cstring>
#include <span>

#include "Vek/Types.h"

namespace Pexon {

using ByteView = std::span<const U8>;

/// Converts between the host's byte order and the network's, in either direction.
template <std::unsigned_integral T>
constexpr T networkOrder(T value) {
  if constexpr (std::endian::native == std::endian::big || sizeof(T) == 1) {
    return value;
  } else if constexpr (sizeof(T) == 2) {
    return __builtin_bswap16(value);
  } else if constexpr (sizeof(T) == 4) {
    return __builtin_bswap32(value);
  } else {
    return __builtin_bswap64(value);
  }
}

class WireReader {
 public:
  explicit WireReader(ByteView bytes) : rest_(bytes) {}

  bool ok() const { return ok_; }
  ByteView rest() const { return rest_; }

  /// The next `count` bytes, in place; none when fewer are left.
  ByteView bytes(size_t count) {
    if (count > rest_.size()) [[unlikely]] {
      ok_ = false;
      return rest_ = {};
    }
    const ByteView taken = rest_.first(count);
    rest_ = rest_.subspan(count);
    return taken;
  }
  void skip(size_t count) { bytes(count); }

  /// The next bytes as they stand, as an address or a number in the host's order; zero if short.
  template <class T>
    requires std::is_trivially_copyable_v<T>
  T raw() {
    T value{};
    const ByteView taken = bytes(sizeof(T));
    if (!taken.empty()) std::memcpy(static_cast<void*>(&value), taken.data(), sizeof(T));
    return value;
  }

  U8 u8() { return raw<U8>(); }
  U16 u16() { return networkOrder(raw<U16>()); }
  U32 u32() { return networkOrder(raw<U32>()); }
  U64 u64() { return networkOrder(raw<U64>()); }

 private:
  ByteView rest_;
  bool ok_ = true;
};

class WireWriter {
 public:
  explicit WireWriter(std::span<U8> buffer) : rest_(buffer) {}

  bool ok() const { return ok_; }
  std::span<U8> rest() const { return rest_; }

  /// Steps over the next `count` bytes and returns them, to be filled; none when fewer are left.
  std::span<U8> reserve(size_t count) {
    if (count > rest_.size()) [[unlikely]] {
      ok_ = false;
      return rest_ = rest_.first(0);
    }
    const std::span<U8> taken = rest_.first(count);
    rest_ = rest_.subspan(count);
    return taken;
  }

  void bytes(ByteView source) {
    const std::span<U8> room = reserve(source.size());
    if (!room.empty()) std::memcpy(room.data(), source.data(), source.size());
  }

  void zeros(size_t count) {
    const std::span<U8> room = reserve(count);
    if (!room.empty()) std::memset(room.data(), 0, count);
  }

  /// Writes an address, or a number in the host's order, as it stands.
  template <class T>
    requires std::is_trivially_copyable_v<T>
  void raw(const T& value) {
    bytes({reinterpret_cast<const U8*>(&value), sizeof(T)});
  }

  void u8(U8 value) { raw(value); }
  void u16(U16 value) { raw(networkOrder(value)); }
  void u32(U32 value) { raw(networkOrder(value)); }
  void u64(U64 value) { raw(networkOrder(value)); }

 private:
  std::span<U8> rest_;
  bool ok_ = true;
};

}  // namespace Pexon
