// An ordered map kept in one sorted vector: what the project's timeline
// needs of std::map and std::unordered_map (lookup, insertion, iteration in
// key order) without their node trees and hash tables, whose balancing and
// rehashing code the runtime would otherwise bring into the show. Entries
// are std::pair<K, V>, found by binary search; an insertion moves the
// entries after it, so references into the map last only until the next
// insertion into the same map.
#pragma once

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "common/fatal.h"

namespace qz {

template <class K, class V>
class FlatMap {
 public:
  using value_type = std::pair<K, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

  // The entry of `key`, or end().
  iterator find(const K& key) {
    iterator at = lower(key);
    return at != items_.end() && at->first == key ? at : items_.end();
  }
  const_iterator find(const K& key) const { return const_cast<FlatMap*>(this)->find(key); }

  // As std::map::try_emplace: the entry of `key`, made from `args` when
  // missing; true when it was made.
  template <class... Args>
  std::pair<iterator, bool> try_emplace(const K& key, Args&&... args) {
    iterator at = lower(key);
    if (at != items_.end() && at->first == key) return {at, false};
    at = items_.emplace(at, std::piecewise_construct, std::forward_as_tuple(key),
                        std::forward_as_tuple(std::forward<Args>(args)...));
    return {at, true};
  }

  // The value of `key`, made empty when missing.
  V& operator[](const K& key) { return try_emplace(key).first->second; }

  // The value of `key`, which must be there: a missing key is a fault of the
  // caller and stops the process, as every failure does.
  const V& at(const K& key) const {
    const_iterator it = find(key);
    if (it == items_.end()) fatal("FlatMap::at: no entry has the key");
    return it->second;
  }

 private:
  iterator lower(const K& key) {
    return std::lower_bound(items_.begin(), items_.end(), key,
                            [](const value_type& item, const K& k) { return item.first < k; });
  }

  std::vector<value_type> items_;   // ascending, one entry per key
};

}  // namespace qz
