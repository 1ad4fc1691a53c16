/// Reading and replacing whole files without ever losing one. Failures are `std::system_error`s
/// that name the path.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tavrel/base/descriptor.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/paths.h"
#include "tavrel/base/stopping.h"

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

/// A name that stood for another file while it was being written, so that nothing was changed.
class NameChanged : public ValueError {
 public:
  explicit NameChanged(std::string_view path)
      : ValueError("Changed while it was being written: " + std::string(path)) {}
};

/// What a name stood for when a reader read it: the file, known by its device and inode, or
/// nothing. New content made from what was read must take the name only while the name still
/// stands for that, or it would write over a file saved there meanwhile, or one that a link
/// swapped in leads to.
class Original {
 public:
  /// Nothing lay at the name.
  static Original none() { return {}; }

  /// The file whose status this is.
  static Original of(const struct ::stat& status) { return Original(status); }

  /// The file open as `file`: the very descriptor that was read, since the name may stand for
  /// another file by the time it is looked at again. `subject` names it in errors.
  static Original of(const Descriptor& file, std::string_view subject);

  /// Whether `status` is that of the file, the same device and inode; never when it was nothing.
  [[nodiscard]] bool is(const struct ::stat& status) const;

  [[nodiscard]] bool is_none() const { return !_file; }

 private:
  Original() = default;
  explicit Original(const struct ::stat& status) : _file(std::pair(status.st_dev, status.st_ino)) {}

  std::optional<std::pair<dev_t, ino_t>> _file;
};

/// What a file held, and the status of the very file that it was read from, taken before the
/// reading: a change meanwhile shows as one when the name is looked at again.
struct FileRead {
  std::string bytes;
  struct ::stat status{};

  /// What the name must still stand for when content made from these bytes replaces the file.
  [[nodiscard]] Original original() const { return Original::of(status); }
};

/// Reads the file at `path` whole, as `read_bytes` does; nothing when nothing lies there.
std::optional<FileRead> read_if_there(const fs::path& path);

/// Makes `content` the whole content of the file. A failure or a kill leaves the old content, and a
/// failure no draft; a kill between the last two steps leaves one (see `DraftFile`).
///
/// The directory must exist. Symbolic links are followed once, to the name of the file that is
/// judged and opened; that name is then held in its directory, and what is replaced is exactly the
/// file that was judged. A name that stands for something else by the time of the replacement is
/// refused with `NameChanged`, nothing changed. The owner is kept, and a read-only file is
/// refused, as is what is no regular file (see `open_regular`).
///
/// Where a rename cannot serve (a file with several names or an owner we cannot give it, a
/// directory that cannot be written) the file is written in place, so that its names and owner
/// stay: the whole content is ready and the space reserved first, then one pass of writes and a
/// sync. A kill during that pass leaves old and new bytes mixed.
///
/// `finish`, when given, is called with the new content's descriptor before the content takes the
/// file's place, for metadata that must come with it: a kill never parts the two.
///
/// Gives the status of the file that the name stands for once it holds the new content.
struct ::stat replace_file(const fs::path& path, std::string_view content,
                           FileAccess access = FileAccess::USUAL,
                           const std::function<void(int file)>& finish = {});

/// `replace_file` of content made from what was read at `path`: it takes the name, or is written
/// in place, only while the name stands for `original`, and is otherwise refused with
/// `NameChanged`, nothing changed. That is judged before anything is opened for writing and again
/// at the rename, so a file saved at the name meanwhile is kept, and a link swapped in never leads
/// the content to another file.
struct ::stat replace_file(const fs::path& path, std::string_view content, const Original& original,
                           FileAccess access = FileAccess::USUAL);

/// Whether two statuses are of one file: the same device and inode, whatever its names.
[[nodiscard]] bool is_same_file(const struct ::stat& a, const struct ::stat& b);

/// New content that writes itself: `write` puts it at the start of the open `file` and gives where
/// it ends, which is where the file is cut. `size` is what it is expected to come to, for the space
/// to reserve. It is told whether the file is `empty`, as a draft is, where what it leaves
/// unwritten reads as zeros and may stay a hole; a file written in place holds old bytes there.
struct ContentWriter {
  off_t size = 0;
  std::function<off_t(int file, bool empty)> write;
};

/// The same, for content that need not be in memory, such as a copy of another file.
struct ::stat replace_file(const fs::path& path, const ContentWriter& content,
                           FileAccess access = FileAccess::USUAL,
                           const std::function<void(int file)>& finish = {});

/// A file's new content, written in the directory where it will lie but nameless until `commit`:
/// a failure or a kill before then leaves nothing behind. A draft that replaces a file, and any
/// draft where the file system cannot make nameless files, has a hidden name of its own for a
/// moment or for its whole life: a kill then leaves it, and the next such draft, or the next
/// `DraftDirectory`, in that directory sweeps it away. A draft's name carries a mark drawn from the
/// file itself, so that the sweep takes no file of the user's, whatever its name.
class DraftFile {
 public:
  /// Opens the draft beside the file that `target` leads to, whose directory must exist, with
  /// `mode` under the umask.
  DraftFile(const fs::path& target, mode_t mode);

  /// Opens the draft for the entry `name` of `directory`, an open directory that it takes, which
  /// `target` names in errors.
  DraftFile(fs::path target, Descriptor directory, std::string name, mode_t mode);
  DraftFile(const DraftFile&) = delete;
  DraftFile& operator=(const DraftFile&) = delete;
  ~DraftFile();

  [[nodiscard]] int get() const { return _file.get(); }

  /// Syncs the content and gives it the target's name, replacing what lies there. Throws, leaving
  /// the target as it was, when the name cannot be given.
  void commit();

  /// `commit`, but only while the target's name stands for the file `replaced`, or for nothing
  /// when that is null; otherwise throws `NameChanged`, leaving the target as it is.
  void commit_in_place_of(const struct ::stat* replaced);

  /// The directory of the target, held open since the draft was made.
  [[nodiscard]] int directory() const { return _directory.get(); }

  /// The target's name in `directory()`.
  [[nodiscard]] const std::string& name() const { return _target_name; }

 private:
  void _commit(const struct ::stat* replaced, bool checked);

  fs::path _target;  ///< As the caller named it, for errors.
  Descriptor _directory;
  std::string _target_name;
  Descriptor _file;
  std::string _name;  ///< The draft's own name in `_directory`, while it has one.
};

/// A directory tree built under a hidden name beside `target`, for the builder alone, and given the
/// target's name when whole. What killed builders left beside it is swept away first. While it
/// lives, the work is `Unfinished`: a stop signal lets the builder unwind and take the tree away.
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
  Unfinished _unfinished;  ///< The last to go, once the tree has been taken away.
  fs::path _target;
  fs::path _name;
  Descriptor _lock;
  bool _committed = false;
};

/// For those that read a directory on the user's behalf: whether its entry `entry` is a draft (see
/// `DraftFile`, `DraftDirectory`), which is no file of the user's and is to be passed over. A draft
/// whose builder is gone is swept away on the way, as the next draft beside it would sweep it.
bool skip_draft(const fs::path& entry);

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
