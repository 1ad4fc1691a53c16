#include "tavrel/platform/desktop/search/band_cache.h"

#include <cstring>

namespace tavrel::desktop {
namespace {

/// What an entry's place in the list and in the index takes beside the entry itself.
constexpr std::size_t PLACES = 6 * sizeof(void*) + sizeof(BandCache::Key);

/// Each word, with its text where that does not fit inside the string.
std::size_t bytes_of(const std::vector<TextMatch>& words) {
  std::size_t bytes = words.capacity() * sizeof(TextMatch);
  for (const TextMatch& word : words) {
    const auto* inside = reinterpret_cast<const char*>(&word.text);
    const bool apart = word.text.data() < inside || word.text.data() >= inside + sizeof word.text;
    if (apart) bytes += word.text.capacity() + 1;
  }
  return bytes;
}

}  // namespace

std::size_t BandCache::KeyHash::operator()(const Key& key) const {
  std::size_t value = 0;
  std::memcpy(&value, key.data(), sizeof value);  // The digest's bytes are already well mixed.
  return value;
}

std::optional<std::vector<TextMatch>> BandCache::find(const Key& key) {
  const std::scoped_lock lock(_guard);
  const auto found = _index.find(key);
  if (found == _index.end()) return std::nullopt;
  _entries.splice(_entries.begin(), _entries, found->second);
  return found->second->words;
}

void BandCache::add(const Key& key, std::vector<TextMatch> words) {
  words.shrink_to_fit();
  const std::size_t bytes = sizeof(Entry) + PLACES + bytes_of(words);
  const std::scoped_lock lock(_guard);
  if (const auto found = _index.find(key); found != _index.end()) _remove(found->second);
  if (bytes > _capacity) return;
  while (_bytes + bytes > _capacity) _remove(std::prev(_entries.end()));
  _entries.push_front({key, std::move(words), bytes});
  _index.emplace(key, _entries.begin());
  _bytes += bytes;
}

std::size_t BandCache::bytes() const {
  const std::scoped_lock lock(_guard);
  return _bytes;
}

void BandCache::_remove(Entries::iterator entry) {
  _bytes -= entry->bytes;
  _index.erase(entry->key);
  _entries.erase(entry);
}

}  // namespace tavrel::desktop
