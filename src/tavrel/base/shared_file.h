/// A store that several processes keep in one file: each change is a read, a merge and a write
/// under a short advisory lock, so that no process loses what another one stored meanwhile.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "tavrel/base/descriptor.h"
#include "tavrel/base/files.h"
#include "tavrel/base/json.h"
#include "tavrel/base/paths.h"

namespace tavrel {

/// An exclusive `flock` on "<path>.lock" beside a store, held while the object lives. It binds only
/// those who take it too; readers need none, since a store is always replaced whole.
class StoreLock {
 public:
  /// Makes the store's directory, and waits for any other holder. Throws `std::system_error`.
  explicit StoreLock(const fs::path& store);

 private:
  Descriptor _file;
};

/// The file of one store, and what this process last knew of it. Failures are
/// `std::system_error`s that name the path.
class SharedFile {
 public:
  explicit SharedFile(fs::path path) : _path(std::move(path)) {}

  [[nodiscard]] const fs::path& path() const { return _path; }

  /// Whether the file was replaced, changed or removed since this object last read or wrote it.
  [[nodiscard]] bool changed() const;

  /// The whole content; nothing when there is no file.
  std::optional<std::string> read();

  /// What was read last could not be understood: the next `write` first copies the file aside.
  void set_damaged() { _damaged = true; }
  [[nodiscard]] bool damaged() const { return _damaged; }

  /// Replaces the file whole, and gives the name of the damaged copy if one was set aside. A file
  /// that cannot be copied aside is left as it is. Once the file has been read or written, it is
  /// replaced only while its name stands for the file that this object knew, or for nothing when
  /// it knew none, and is otherwise refused with `NameChanged`, nothing changed.
  std::optional<fs::path> write(std::string_view content);

 private:
  struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static Identity of(const struct stat& status);

    /// What the name must stand for when content made from what was known replaces the file.
    [[nodiscard]] Original original() const;

    bool operator==(const Identity& other) const;
  };

  [[nodiscard]] Identity _identity() const;

  fs::path _path;
  std::optional<Identity> _seen;  ///< Absent until the file was first read or written.
  bool _damaged = false;
};

/// Merges two changed copies of a set of records, JSON objects keyed by identifier.
///
/// `base` is the set as this process last read or wrote it, `ours` as this process holds it now,
/// `theirs` as the file holds it now. A member that this process changed takes its value, the
/// others keep the file's; a record that either side removed is gone, unless this process made it
/// anew (it is absent from `base`). The file's order comes first, then the records new here.
Json merge_records(const Json& base, const Json& ours, const Json& theirs);

}  // namespace tavrel
