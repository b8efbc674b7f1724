#pragma once

#include <memory>
#include <numeric>
#include <span>
#include <utility>
#include <vector>

#include "Pexon/Address.h"
#include "Vek/Prefetch.h"

namespace Pexon {

/// A map from prefixes to values, with longest-prefix match.
///
/// It is a burst trie. A leaf keeps all the prefixes below it in one short array; when that fills,
/// the leaf gets sixteen children, one for each value of the address's next four bits, and hands
/// them what fits. So the trie is only as deep as the prefixes are dense, and a look-up in a large
/// one misses the cache about twice: at the leaf and at its array. An empty map owns no memory.
template <class Addr, class Value>
class PrefixMap {
 public:
  using Prefix = BasicPrefix<Addr>;

  /// The prefix lies in the value's padding, where it has some.
  struct Entry {
    [[no_unique_address]] Value value;
    Prefix prefix;
  };

  /// Adds the prefix, or replaces its value.
  void set(const Prefix& prefix, const Value& value) { root_.set({value, prefix}, 0); }
  void erase(const Prefix& prefix) { root_.erase(prefix, 0); }
  bool empty() const { return root_.empty(); }

  /// The value of exactly this prefix, if any.
  const Value* find(const Prefix& prefix) const {
    const Node* node = &root_;
    for (size_t depth = 0; node->belongsToChild(prefix, depth); ++depth) {
      node = &node->child(prefix.address(), depth);
    }
    const auto entry = std::ranges::find(node->entries, prefix, &Entry::prefix);
    return entry == node->entries.end() ? nullptr : &entry->value;
  }

  /// The longest prefix that holds the address, if any. It is valid until the next change.
  const Entry* longestMatch(const Addr& address) const {
    std::array<const Node*, Addr::bits / stride + 1> path;
    size_t depth = 0;
    for (path[0] = &root_; path[depth]->children; ++depth) {
      path[depth + 1] = &path[depth]->child(address, depth);
    }
    do {
      if (const Entry* entry = path[depth]->match(address)) return entry;
    } while (depth-- > 0);
    return nullptr;
  }

  /// The same for the first `count` addresses. They go down the trie side by side, so that their
  /// cache misses overlap.
  template <size_t N>
  std::array<const Entry*, N> longestMatches(const std::array<Addr, N>& addresses,
                                             size_t count) const {
    std::array<const Node*, N> nodes;
    std::fill_n(nodes.begin(), count, &root_);
    std::array<size_t, N> descending;
    std::iota(descending.begin(), descending.begin() + count, 0);
    for (size_t depth = 0, left = count; left != 0; ++depth) {
      // Sorted out without a branch, for each that is mispredicted keeps misses from overlapping.
      std::array<const Node*, N> holders;
      size_t holding = 0;
      for (const size_t i : std::span(descending).first(std::exchange(left, 0))) {
        holders[holding] = nodes[i];
        holding += !nodes[i]->entries.empty();
        descending[left] = i;
        left += nodes[i]->children != nullptr;
      }
      for (const size_t i : std::span(descending).first(left)) {
        nodes[i] = &nodes[i]->child(addresses[i], depth);
        Vek::prefetch(nodes[i], sizeof(Node));
      }
      for (const Node* node : std::span(holders).first(holding)) {
        Vek::prefetch(node->entries.data(), node->entries.size() * sizeof(Entry));
      }
    }

    std::array<const Entry*, N> matches;
    for (size_t i = 0; i < count; ++i) {
      const Entry* inLeaf = nodes[i]->match(addresses[i]);
      matches[i] = inLeaf ? inLeaf : longestMatch(addresses[i]);
    }
    return matches;
  }

 private:
  static constexpr size_t stride = 4;
  static constexpr size_t fanOut = size_t{1} << stride;
  /// The least that holds the 15 prefixes which may stay beside children.
  static constexpr size_t leafCapacity = 15;

  /// The addresses that share their first `depth * stride` bits.
  struct Node {
    /// Longest first. Beside children, only the prefixes that span several of them: 15 at most.
    std::vector<Entry> entries;
    std::unique_ptr<std::array<Node, fanOut>> children;

    bool empty() const { return entries.empty() && !children; }

    const Entry* match(const Addr& address) const {
      for (const Entry& entry : entries) {
        if (entry.prefix.contains(address)) return &entry;
      }
      return nullptr;
    }

    Node& child(const Addr& address, size_t depth) const {
      const U8 byte = address.bytes()[depth / 2];
      return (*children)[depth % 2 == 0 ? byte / fanOut : byte % fanOut];
    }

    bool belongsToChild(const Prefix& prefix, size_t depth) const {
      return children && prefix.length() >= (depth + 1) * stride;
    }

    void set(const Entry& entry, size_t depth) {
      if (belongsToChild(entry.prefix, depth)) {
        return child(entry.prefix.address(), depth).set(entry, depth + 1);
      }
      const auto place = std::ranges::find_if(entries, [&](const Entry& other) {
        return other.prefix == entry.prefix || other.prefix.length() < entry.prefix.length();
      });
      if (place != entries.end() && place->prefix == entry.prefix) {
        *place = entry;
      } else {
        entries.insert(place, entry);
        if (entries.size() > leafCapacity) burst(depth);
      }
    }

    void burst(size_t depth) {
      children = std::make_unique<std::array<Node, fanOut>>();
      for (const Entry& entry : std::exchange(entries, {})) set(entry, depth);
    }

    void erase(const Prefix& prefix, size_t depth) {
      if (belongsToChild(prefix, depth)) {
        child(prefix.address(), depth).erase(prefix, depth + 1);
        if (std::ranges::all_of(*children, &Node::empty)) children.reset();
      } else {
        std::erase_if(entries, [&](const Entry& entry) { return entry.prefix == prefix; });
        if (entries.empty()) entries = std::vector<Entry>();
      }
    }
  };

  Node root_;
};

}  // namespace Pexon
