/*
 * Walks a tree one entry at a time, keeping a stack of directories still to be read. `next` asks
 * `_advance` for entries until one matches and pushes the directories it meets, and `_advance`
 * finishes the current directory before it pops another.
 */
#include "tavrel/workers/quilden/walk.h"

#include <system_error>

#include "tavrel/base/files.h"
#include "tavrel/base/unicode.h"

namespace tavrel::quilden {

// Appending an empty name adds the closing slash: for a root `/srv/a` the prefix is 7 bytes, and
// `/srv/a/b/c` is matched as `b/c`.
Walk::Walk(const fs::path& root, std::string_view pattern)
    : _pattern(pattern), _prefix_size((root / "").native().size()), _unread{root} {}

const fs::directory_entry* Walk::next() {
  while (_advance()) {
    const fs::directory_entry& entry = *_current;
    if (skip_draft(entry.path())) continue;
    std::error_code unknown;
    // Pushed before the pattern is tried, as a directory that does not match may hold entries that
    // do.
    if (!entry.is_symlink(unknown) && entry.is_directory(unknown)) _unread.push_back(entry.path());

    if (_pattern.wants_directory() && !entry.is_directory(unknown)) continue;
    if (_pattern.matches(name_text(std::string_view(entry.path().native()).substr(_prefix_size))))
      return &entry;
  }
  return nullptr;
}

bool Walk::_advance() {
  const fs::directory_iterator end;
  std::error_code unreadable;
  if (_current != end) _current.increment(unreadable);
  if (unreadable) _skipped.push_back({.path = _current_directory, .reason = unreadable.message()});
  while (_current == end && !_unread.empty()) {
    _current_directory = std::move(_unread.back());
    _unread.pop_back();
    _current = fs::directory_iterator(_current_directory, unreadable);
    if (unreadable) {
      _skipped.push_back({.path = _current_directory, .reason = unreadable.message()});
      unreadable.clear();
    }
  }
  return _current != end;
}

}  // namespace tavrel::quilden
