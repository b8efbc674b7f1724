#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "Vek/Types.h"

namespace Vek {

/// Memory for the nodes of one container, which are all of one size. Nodes are cut in a row from
/// blocks, so that those made one after the other lie side by side: a walk over a map whose keys
/// came in their order then reads memory in order, and the caches and their prefetchers keep up,
/// however large the map. A freed node is used again first. The blocks go back to the heap when
/// the last node does, so that a container that is emptied and filled again is in a row again.
class NodePool {
 public:
  NodePool() = default;
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;

  /// Whether `bytes` with `alignment` is the size that this pool serves, which the first call
  /// fixes.
  bool serves(size_t bytes, size_t alignment) {
    if (nodeBytes_ == 0 && bytes >= sizeof(FreeNode) && alignment <= alignof(std::max_align_t)) {
      nodeBytes_ = bytes;
    }
    return bytes == nodeBytes_;
  }

  void* allocate() {
    if (FreeNode* node = free_) {
      free_ = node->next;
      ++live_;
      return node;
    }
    // A block that cannot be had leaves the pool as it was.
    if (blocks_.empty() || usedInBlock_ == blockNodes_) addBlock();
    ++live_;
    return blocks_.back().get() + nodeBytes_ * usedInBlock_++;
  }

  void deallocate(void* node) noexcept {
    if (--live_ == 0) {
      blocks_.clear();
      free_ = nullptr;
      return;
    }
    free_ = ::new (node) FreeNode{free_};
  }

 private:
  struct FreeNode {
    FreeNode* next;
  };

  void addBlock() {
    // Small containers stay small, and a large one has few blocks and wastes at most one. A block
    // is below the size whose return makes the heap gather up all its small free chunks.
    constexpr size_t firstBlockNodes = 4;
    constexpr size_t largestBlockBytes = size_t{32} << 10;
    const size_t largestBlockNodes = std::max(firstBlockNodes, largestBlockBytes / nodeBytes_);
    const size_t nodes =
        blocks_.empty() ? firstBlockNodes : std::min(blockNodes_ * 2, largestBlockNodes);
    auto block = std::make_unique_for_overwrite<std::byte[]>(nodes * nodeBytes_);
    blocks_.push_back(std::move(block));
    blockNodes_ = nodes;
    usedInBlock_ = 0;
  }

  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  size_t nodeBytes_ = 0;
  size_t blockNodes_ = 0;
  size_t usedInBlock_ = 0;
  size_t live_ = 0;
  FreeNode* free_ = nullptr;
};

/// An allocator that takes the nodes of a node-based container from a NodePool, and anything
/// else from the heap.
template <class T>
class PoolAllocator {
 public:
  using value_type = T;

  explicit PoolAllocator(NodePool& pool) noexcept : pool_(&pool) {}
  template <class U>
  PoolAllocator(const PoolAllocator<U>& other) noexcept : pool_(other.pool_) {}  // NOLINT

  T* allocate(size_t count) {
    if (count == 1 && pool_->serves(sizeof(T), alignof(T))) {
      return static_cast<T*>(pool_->allocate());
    }
    return std::allocator<T>().allocate(count);
  }

  void deallocate(T* items, size_t count) noexcept {
    if (count == 1 && pool_->serves(sizeof(T), alignof(T))) return pool_->deallocate(items);
    std::allocator<T>().deallocate(items, count);
  }

  template <class U>
  bool operator==(const PoolAllocator<U>& other) const noexcept {
    return pool_ == other.pool_;
  }

 private:
  template <class U>
  friend class PoolAllocator;

  NodePool* pool_;
};

}  // namespace Vek
