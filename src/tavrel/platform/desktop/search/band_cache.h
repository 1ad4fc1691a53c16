/// Remembers the words of bands that were read, so that a band seen again need not be read again.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "tavrel/base/digest.h"
#include "tavrel/platform/desktop/search/text_search.h"

namespace tavrel::desktop {

/// Words by the digest of everything that their reading depended on, with their boxes where the
/// band began. It holds about `capacity` bytes at most, by an estimate of what each entry takes,
/// and drops the least recently used first. Safe to use from several threads at once.
class BandCache {
 public:
  using Key = Sha256::Digest;

  explicit BandCache(std::size_t capacity) : _capacity(capacity) {}

  /// What was stored under `key`, which then counts as the most recently used.
  std::optional<std::vector<TextMatch>> find(const Key& key);

  /// Stores `words` under `key`, in place of what was there. Words that would take more than the
  /// whole capacity are not stored.
  void add(const Key& key, std::vector<TextMatch> words);

  /// The estimate of what the entries take now.
  [[nodiscard]] std::size_t bytes() const;

 private:
  struct Entry {
    Key key;
    std::vector<TextMatch> words;
    std::size_t bytes;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };
  using Entries = std::list<Entry>;

  void _remove(Entries::iterator entry);

  const std::size_t _capacity;
  mutable std::mutex _guard;
  Entries _entries;  ///< The most recently used first.
  std::unordered_map<Key, Entries::iterator, KeyHash> _index;
  std::size_t _bytes = 0;
};

}  // namespace tavrel::desktop
