// Tree: an ordered map keyed by int, visited in ascending key order. A step
// of the song holds a handful of tracks, so the bindings live in one sorted
// vector: lookups are a short binary search and iteration is a linear scan.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "library/errors.h"

namespace library {

template <class V>
class Tree {
 public:
  using Binding = std::pair<int, V>;
  using const_iterator = typename std::vector<Binding>::const_iterator;

  // Binds key to value, replacing any earlier binding of the key.
  void add(int key, V value) {
    auto it = lower(key);
    if (it != items_.end() && it->first == key)
      it->second = std::move(value);
    else
      items_.insert(it, Binding{key, std::move(value)});
  }

  // Removes the binding of key; nothing happens when there is none.
  void remove(int key) {
    auto it = lower(key);
    if (it != items_.end() && it->first == key) items_.erase(it);
  }

  bool mem(int key) const { return findPtr(key) != nullptr; }

  const V* findPtr(int key) const {
    auto it = std::lower_bound(items_.begin(), items_.end(), key,
                               [](const Binding& b, int k) { return b.first < k; });
    return it != items_.end() && it->first == key ? &it->second : nullptr;
  }
  V* findPtr(int key) { return const_cast<V*>(std::as_const(*this).findPtr(key)); }

  // The value bound to key; throws NotFound when there is none.
  const V& find(int key) const {
    if (const V* v = findPtr(key)) return *v;
    throw NotFound("Tree.find " + std::to_string(key));
  }

  int cardinal() const { return static_cast<int>(items_.size()); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }

  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  const std::vector<Binding>& bindings() const { return items_; }

  bool operator==(const Tree& other) const = default;

 private:
  typename std::vector<Binding>::iterator lower(int key) {
    return std::lower_bound(items_.begin(), items_.end(), key,
                            [](const Binding& b, int k) { return b.first < k; });
  }

  std::vector<Binding> items_;
};

}  // namespace library
