#pragma once

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "Vek/Types.h"

namespace Vek {

/// A list that is replaced whole. Up to N elements lie in the object itself, so that reading a
/// short list out of a table costs no second cache miss.
template <class T, size_t N>
class SmallArray {
 public:
  SmallArray() = default;
  SmallArray(std::initializer_list<T> values) { assign(values); }
  SmallArray(const std::vector<T>& values) { assign(values); }
  SmallArray(const SmallArray& other) { assign(other); }
  SmallArray(SmallArray&& other) noexcept { swap(other); }
  SmallArray& operator=(SmallArray other) noexcept {
    swap(other);
    return *this;
  }
  ~SmallArray() = default;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T* data() const { return size_ <= N ? inside_.data() : outside_.get(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  const T& operator[](size_t index) const { return data()[index]; }

  bool operator==(const SmallArray& other) const { return std::ranges::equal(*this, other); }

 private:
  void assign(std::span<const T> values) {
    size_ = static_cast<U32>(values.size());
    if (size_ > N) outside_ = std::make_unique<T[]>(size_);
    std::ranges::copy(values, size_ > N ? outside_.get() : inside_.data());
  }

  void swap(SmallArray& other) noexcept {
    std::swap(outside_, other.outside_);
    std::swap(size_, other.size_);
    std::swap(inside_, other.inside_);
  }

  std::unique_ptr<T[]> outside_;
  U32 size_ = 0;
  std::array<T, N> inside_{};
};

}  // namespace Vek
