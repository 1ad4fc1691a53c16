/// A table by text key that remembers the order in which its keys first came.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tavrel {

/// Look-up, insertion and removal take constant time, and leave the other entries where they are.
template <typename Value>
class OrderedMap {
 public:
  OrderedMap() = default;
  OrderedMap(OrderedMap&&) noexcept = default;
  OrderedMap& operator=(OrderedMap&&) noexcept = default;

  /// A key that is already there keeps its place.
  void put(std::string key, Value value) {
    if (Value* present = find(key)) {
      *present = std::move(value);
    } else {
      const auto entry = _entries.emplace(_entries.end(), std::move(key), std::move(value));
      _index.emplace(entry->first, entry);
    }
  }

  /// Null when there is no such key.
  [[nodiscard]] Value* find(std::string_view key) {
    return const_cast<Value*>(std::as_const(*this).find(key));
  }
  [[nodiscard]] const Value* find(std::string_view key) const {
    const auto found = _index.find(key);
    return found == _index.end() ? nullptr : &found->second->second;
  }

  /// A copy of the value; a default one, such as a null pointer, when there is no such key.
  [[nodiscard]] Value get(std::string_view key) const {
    const Value* found = find(key);
    return found != nullptr ? *found : Value();
  }

  [[nodiscard]] bool contains(std::string_view key) const { return _index.contains(key); }

  /// Returns whether the key was there.
  bool erase(std::string_view key) {
    const auto indexed = _index.extract(key);
    if (indexed) _entries.erase(indexed.mapped());
    return !indexed.empty();
  }

  void clear() {
    _index.clear();
    _entries.clear();
  }

  [[nodiscard]] std::size_t size() const { return _entries.size(); }
  [[nodiscard]] bool empty() const { return _entries.empty(); }

  /// The entries are pairs of key and value.
  [[nodiscard]] auto begin() const { return _entries.begin(); }
  [[nodiscard]] auto end() const { return _entries.end(); }

 private:
  using Entries = std::list<std::pair<const std::string, Value>>;

  Entries _entries;
  std::unordered_map<std::string_view, typename Entries::iterator> _index;
};

}  // namespace tavrel
