/// Reading and replacing whole files without ever losing one. Failures are `std::system_error`s
/// that name the path.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tavrel/base/descriptor.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/paths.h"

namespace tavrel {

/// `open`, with the descriptor closed on exec.
Descriptor open_file(const fs::path& path, int flags, mode_t mode = 0666);

/// A file that cannot serve for its content: nothing lies there, or what does is no regular file.
class FileRefusal : public ValueError {
 public:
  using ValueError::ValueError;
};

/// Opens `path` for its content. What is no regular file is refused with a `FileRefusal` "Not a
/// file: <path>": a pipe or a device before it is opened, since opening one can act on it, and
/// anything by what was opened, since another process may give the name to something else
/// meanwhile; opening a pipe or a device never waits. `LastLink::ITSELF` refuses a
/// symbolic link at the end as well. Other failures are `std::system_error`s.
Descriptor open_regular(const fs::path& path, int flags, LastLink last_link = LastLink::TARGET,
                        mode_t mode = 0666);

/// Opens for reading the file that a caller named `given`, which resolved to `path`, and refuses in
/// the caller's words: "<missing>: <given>" when nothing lies there, "Not a file: <given>" when it
/// is no regular file.
Descriptor open_given(const fs::path& path, std::string_view missing, std::string_view given);

/// The readers of a file by its name open it with `open_regular`, and so refuse at once what is no
/// regular file, whose reading could block or never end.
std::string read_bytes(const fs::path& path);

/// For reading many files in turn: the bytes are the start of `buffer`, which only ever grows.
std::string_view read_bytes(const fs::path& path, std::string& buffer);

/// The rest of an open file. `subject` names it in errors.
std::string read_bytes(const Descriptor& file, std::string_view subject);

/// The file as UTF-8 text whose lines end in line feeds. Throws `ValueError` for other bytes.
std::string read_text(const fs::path& path);
std::string read_text(const Descriptor& file, std::string_view subject);

enum class FileAccess : std::uint8_t {
  USUAL,      ///< An existing file keeps its permissions; a new one gets what the umask allows.
  OWNER_ONLY  ///< For secrets: nobody else can read the new content at any moment.
};

/// Makes `content` the whole content of the file. A failure or a kill leaves the old content, and a
/// failure no draft; a kill between the last two steps leaves one (see `DraftFile`).
///
/// The directory must exist. Symbolic links are followed, the owner is kept, and a read-only file
/// is refused, as is what is no regular file (see `open_regular`). Where a rename cannot serve (a
/// file with several names or an owner we cannot give it, a directory that cannot be written) the
/// file is written in place, after the space has been reserved.
///
/// `finish`, when given, is called with the new content's descriptor before the content takes the
/// file's place, for metadata that must come with it: a kill never parts the two.
void replace_file(const fs::path& path, std::string_view content,
                  FileAccess access = FileAccess::USUAL,
                  const std::function<void(int file)>& finish = {});

/// A file's new content, written in the directory where it will lie but nameless until `commit`:
/// a failure or a kill before then leaves nothing behind. A draft that replaces a file, and any
/// draft where the file system cannot make nameless files, has a hidden name of its own for a
/// moment or for its whole life: a kill then leaves it, and the next such draft, or the next
/// `DraftDirectory`, in that directory sweeps it away.
class DraftFile {
 public:
  /// Opens the draft beside `target`, whose directory must exist, with `mode` under the umask.
  DraftFile(fs::path target, mode_t mode);
  DraftFile(const DraftFile&) = delete;
  DraftFile& operator=(const DraftFile&) = delete;
  ~DraftFile();

  [[nodiscard]] int get() const { return _file.get(); }

  /// Syncs the content and gives it the target's name, replacing what lies there. Throws, leaving
  /// the target as it was, when the name cannot be given.
  void commit();

 private:
  fs::path _target;
  Descriptor _file;
  fs::path _name;  ///< The draft's own name, while it has one.
};

/// A directory tree built under a hidden name beside `target`, for the builder alone, and given the
/// target's name when whole. What killed builders left beside it is swept away first.
class DraftDirectory {
 public:
  explicit DraftDirectory(fs::path target);
  DraftDirectory(const DraftDirectory&) = delete;
  DraftDirectory& operator=(const DraftDirectory&) = delete;
  ~DraftDirectory();

  [[nodiscard]] const fs::path& path() const { return _name; }

  /// Gives the tree the target's name, which must be free.
  void commit();

 private:
  fs::path _target;
  fs::path _name;
  Descriptor _lock;
  bool _committed = false;
};

/// Copies a damaged file to a new name beside it, "<its name>.damaged-<suffix>", and returns that
/// name. Call it before the file would be overwritten.
fs::path set_aside(const fs::path& path);

/// Makes a new directory for the user alone in the system's temporary directory.
fs::path make_temp_dir(std::string_view prefix);

/// A new file for the user alone in the system's temporary directory, removed on destruction.
class TempFile {
 public:
  explicit TempFile(std::string_view suffix, std::string_view content = {});
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  [[nodiscard]] const fs::path& path() const { return _path; }

 private:
  fs::path _path;
};

}  // namespace tavrel
