#include "tavrel/base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <linux/limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <system_error>

#include "tavrel/base/attributes.h"
#include "tavrel/base/digest.h"
#include "tavrel/base/identifiers.h"
#include "tavrel/base/scope_exit.h"
#include "tavrel/base/text.h"
#include "tavrel/base/time.h"
#include "tavrel/base/unicode.h"

namespace tavrel {
namespace {

constexpr mode_t OWNER_ONLY_MODE = 0600;
constexpr int CREATE_NEW = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
constexpr std::string_view DRAFT_PREFIX = ".tavrel-";
constexpr std::size_t DRAFT_ID_LENGTH = 12;
constexpr std::size_t DRAFT_MARK_LENGTH = 16;

void check(int outcome, const fs::path& path) {
  if (outcome != 0) throw_errno(path.native());
}

/// Reads the rest of `file` into the start of `buffer`, which only ever grows, and gives it.
std::string_view read_into(int file, std::string& buffer, std::string_view subject) {
  struct stat status{};
  if (::fstat(file, &status) != 0) throw_errno(subject);

  // One byte to spare, so that a file of the announced size ends without the buffer growing.
  const std::size_t needed = static_cast<std::size_t>(status.st_size) + 1;
  if (buffer.size() < needed) buffer.assign(needed, '\0');
  for (std::size_t size = 0;;) {
    if (size == buffer.size()) buffer.resize(2 * size + 4096);
    const ssize_t got = TEMP_FAILURE_RETRY(::read(file, &buffer[size], buffer.size() - size));
    if (got < 0) throw_errno(subject);
    if (got == 0) return {buffer.data(), size};
    size += static_cast<std::size_t>(got);
  }
}

fs::path directory_of(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : ".";
}

/// Opens a directory to act inside it, for reading where it may be read.
Descriptor open_directory(const fs::path& directory, const fs::path& subject) {
  Descriptor handle(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!handle && errno == EACCES) {
    handle = Descriptor(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (!handle) throw_errno(subject.native());
  return handle;
}

/// The entry that a name leads to once the links at its end are followed: the directory that holds
/// it, held open, and its name there, whether or not anything lies there yet.
struct Place {
  Descriptor directory;
  std::string name;
};

Place locate(const fs::path& path) {
  constexpr int MOST_LINKS = 40;
  fs::path current = path;
  for (int links = 0;; ++links) {
    const std::string name = current.filename();
    if (name.empty() || name == "." || name == "..") {
      throw std::system_error(EISDIR, std::generic_category(), path.native());
    }
    Place place{.directory = open_directory(directory_of(current), path), .name = name};
    std::string target(PATH_MAX, '\0');
    const ssize_t size =
        ::readlinkat(place.directory.get(), name.c_str(), target.data(), target.size());
    if (size < 0) {
      if (errno == EINVAL || errno == ENOENT) return place;
      throw_errno(path.native());
    }
    if (links == MOST_LINKS) throw std::system_error(ELOOP, std::generic_category(), path.native());
    target.resize(static_cast<std::size_t>(size));
    current = directory_of(current) / target;  // An absolute target replaces the directory.
  }
}

/// Makes a rename last through a power cut, where the file system allows.
void sync_directory(int directory) { ::fsync(directory); }

/// A draft's name: the prefix, a random id, and a mark drawn from the id and the directory that
/// holds the draft, so that it is known before the draft is made. A file of the user's cannot have
/// it by chance, nor a copy of a draft made elsewhere.
std::string draft_name(std::string_view id, const struct stat& directory) {
  const auto digest =
      Sha256().add(id).add(fmt::format("{}:{}", directory.st_dev, directory.st_ino)).finish();
  std::string name = fmt::format("{}{}-", DRAFT_PREFIX, id);
  for (const std::uint8_t byte : std::span(digest).first(DRAFT_MARK_LENGTH / 2)) {
    name += fmt::format("{:02x}", byte);
  }
  return name;
}

std::string new_draft_name(const struct stat& directory) {
  return draft_name(random_id(DRAFT_ID_LENGTH), directory);
}

/// The status of the open file or directory `file`, which `subject` names in errors.
struct stat status_of(int file, const fs::path& subject) {
  struct stat status{};
  check(::fstat(file, &status), subject);
  return status;
}

/// Whether `name` is that of a draft in the directory `directory`, rather than a file that only
/// looks like one.
bool is_draft(std::string_view name, const struct stat& directory) {
  if (!name.starts_with(DRAFT_PREFIX)) return false;
  const std::string_view id = name.substr(DRAFT_PREFIX.size(), DRAFT_ID_LENGTH);
  return id.size() == DRAFT_ID_LENGTH &&
         id.find_first_not_of("0123456789abcdef") == std::string_view::npos &&
         name == draft_name(id, directory);
}

/// A draft with a name is locked while its writer lives, so that a sweep passes over it. Gives
/// false when a sweep removed it before the lock was taken.
bool hold(int draft) {
  if (::flock(draft, LOCK_EX) != 0) return true;  // Where nothing can be locked, nothing is swept.
  struct stat status{};
  return ::fstat(draft, &status) != 0 || status.st_nlink > 0;
}

/// Removes the draft `name` in `directory`, named `shown`, unless a live writer holds it.
void sweep_draft(int directory, const char* name, const fs::path& shown) {
  const Descriptor draft(::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status{};
  if (!draft || ::fstat(draft.get(), &status) != 0 ||
      ::flock(draft.get(), LOCK_EX | LOCK_NB) != 0) {
    return;
  }
  std::error_code ignored;
  if (S_ISDIR(status.st_mode)) {
    fs::remove_all(shown / name, ignored);
  } else {
    ::unlinkat(directory, name, 0);
  }
}

/// Removes the drafts in `directory`, named `shown`, that no live writer holds.
void sweep_drafts(int directory, const fs::path& shown) {
  struct stat here{};
  if (::fstat(directory, &here) != 0) return;
  const int listing = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* const entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  const ScopeExit close_listing([&] { ::closedir(entries); });
  while (const dirent* entry = ::readdir(entries)) {
    if (is_draft(entry->d_name, here)) sweep_draft(directory, entry->d_name, shown);
  }
}

/// Gives a file opened with `O_TMPFILE` the name `name` in `directory`, which must be free.
bool link_nameless(int file, int directory, const std::string& name) {
  const std::string handle = "/proc/self/fd/" + std::to_string(file);
  if (::linkat(AT_FDCWD, handle.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  return errno == ENOENT && ::linkat(file, "", directory, name.c_str(), AT_EMPTY_PATH) == 0;
}

bool is_busy(const std::system_error& error) {
  return error.code() == std::errc::device_or_resource_busy;
}

bool may_not_create(const std::system_error& error) {
  const std::error_code code = error.code();
  return code == std::errc::permission_denied || code == std::errc::operation_not_permitted ||
         code == std::errc::read_only_file_system;
}

[[noreturn]] void refuse_as_no_file(const fs::path& path) {
  throw FileRefusal("Not a file: " + path.native());
}

/// Whether what lies at a name, by its `status` or nothing, is what it must stand for, when there
/// is an `original` that it must.
bool stands_for(const Original* original, const struct stat* status) {
  if (original == nullptr) return true;
  return status == nullptr ? original->is_none() : original->is(*status);
}

/// Opens for writing the file at `place`, which `path` named, judged as `open_regular` judges:
/// nothing when no file lies there. The links were followed already, so a link there now is a name
/// that changed hands, and so is anything but `original`, when given: that is refused before it is
/// opened, and by what was opened.
std::optional<Descriptor> open_for_replacing(const Place& place, const fs::path& path,
                                             const Original* original) {
  struct stat seen{};
  if (::fstatat(place.directory.get(), place.name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) throw_errno(path.native());
    if (!stands_for(original, nullptr)) throw NameChanged(path.native());
    return std::nullopt;
  }
  if (S_ISLNK(seen.st_mode) || !stands_for(original, &seen)) throw NameChanged(path.native());
  if (!S_ISREG(seen.st_mode) && !S_ISDIR(seen.st_mode)) refuse_as_no_file(path);
  Descriptor file(::openat(place.directory.get(), place.name.c_str(),
                           O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) {
    if (errno == ENXIO) refuse_as_no_file(path);
    if (errno == ELOOP || errno == ENOENT) throw NameChanged(path.native());
    throw_errno(path.native());
  }
  const struct stat status = status_of(file.get(), path);
  if (!S_ISREG(status.st_mode)) refuse_as_no_file(path);
  if (!stands_for(original, &status)) throw NameChanged(path.native());
  return file;
}

/// Returns nothing, with nothing changed, when a rename cannot stand in for writing the file `old`,
/// opened as `old_file`; otherwise the status of the new file.
std::optional<struct stat> replace_by_rename(Place place, const fs::path& path,
                                             const ContentWriter& content, FileAccess access,
                                             int old_file, const struct stat* old,
                                             const std::function<void(int)>& finish) {
  const bool for_owner = access == FileAccess::OWNER_ONLY;
  std::optional<DraftFile> draft;
  try {
    draft.emplace(path, std::move(place.directory), std::move(place.name),
                  for_owner || old != nullptr ? OWNER_ONLY_MODE : 0666);
  } catch (const std::system_error& error) {
    if (old != nullptr && may_not_create(error)) return std::nullopt;
    throw;
  }

  const int file = draft->get();
  if (old != nullptr && ::fchown(file, old->st_uid, old->st_gid) != 0) return std::nullopt;
  if (old != nullptr && !for_owner) {
    ::fremovexattr(file, "system.posix_acl_access");  // What the directory has handed down.
    copy_attributes(old_file, file);
  }
  content.write(file, /*empty=*/true);
  if (old != nullptr && !for_owner) check(::fchmod(file, old->st_mode & ALLPERMS), path);
  if (finish) finish(file);
  try {
    draft->commit_in_place_of(old);
  } catch (const std::system_error& error) {
    if (old != nullptr && is_busy(error)) return std::nullopt;  // The file is a mount point.
    throw;
  }
  return status_of(file, path);
}

/// The content is whole before the first byte is written, and the space for it reserved, so that
/// the moment in which old and new are mixed is one pass of writes.
void overwrite_in_place(int fd, const fs::path& path, const ContentWriter& content, off_t old_size,
                        const std::function<void(int)>& finish) {
  const off_t size = content.size;
  if (size > old_size) {
    if (const int error = ::posix_fallocate(fd, old_size, size - old_size); error != 0) {
      check(::ftruncate(fd, old_size), path);
      throw std::system_error(error, std::generic_category(), path.native());
    }
  }
  check(::lseek(fd, 0, SEEK_SET) == 0 ? 0 : -1, path);
  check(::ftruncate(fd, content.write(fd, /*empty=*/false)), path);
  if (finish) finish(fd);
  check(::fsync(fd), path);
}

ContentWriter writer_of(std::string_view content, const fs::path& path) {
  return {.size = static_cast<off_t>(content.size()),
          .write = [content, &path](int file, bool /*empty*/) {
            write_all(file, content, path.native());
            return static_cast<off_t>(content.size());
          }};
}

/// `replace_file`, but for a name that must stand for `original` when that is given.
struct stat replace(const fs::path& path, const ContentWriter& content, FileAccess access,
                    const std::function<void(int)>& finish, const Original* original) {
  // Opening it for writing lets the system judge whether we may change the file.
  Place place = locate(path);
  const std::optional<Descriptor> file = open_for_replacing(place, path, original);
  if (!file) {
    return *replace_by_rename(std::move(place), path, content, access, -1, nullptr, finish);
  }

  const struct stat old = status_of(file->get(), path);
  if (old.st_nlink == 0) throw NameChanged(path.native());  // Its name went to another file.
  if (old.st_nlink == 1) {
    if (const auto made =
            replace_by_rename(std::move(place), path, content, access, file->get(), &old, finish)) {
      return *made;
    }
  }
  if (access == FileAccess::OWNER_ONLY) check(::fchmod(file->get(), OWNER_ONLY_MODE), path);
  overwrite_in_place(file->get(), path, content, old.st_size, finish);
  return status_of(file->get(), path);
}

}  // namespace

Original Original::of(const Descriptor& file, std::string_view subject) {
  struct stat status{};
  if (::fstat(file.get(), &status) != 0) throw_errno(subject);
  return Original(status);
}

bool Original::is(const struct ::stat& status) const {
  return _file && _file->first == status.st_dev && _file->second == status.st_ino;
}

std::optional<FileRead> read_if_there(const fs::path& path) {
  std::optional<Descriptor> file;
  try {
    file = open_regular(path, O_RDONLY);
  } catch (const std::system_error& error) {
    if (error.code() == std::errc::no_such_file_or_directory) return std::nullopt;
    throw;
  }
  const struct stat status = status_of(file->get(), path);
  return FileRead{.bytes = read_bytes(*file, path.native()), .status = status};
}

struct stat replace_file(const fs::path& path, std::string_view content, FileAccess access,
                         const std::function<void(int)>& finish) {
  return replace(path, writer_of(content, path), access, finish, nullptr);
}

struct stat replace_file(const fs::path& path, std::string_view content, const Original& original,
                         FileAccess access) {
  return replace(path, writer_of(content, path), access, {}, &original);
}

struct stat replace_file(const fs::path& path, const ContentWriter& content, FileAccess access,
                         const std::function<void(int)>& finish) {
  return replace(path, content, access, finish, nullptr);
}

bool skip_draft(const fs::path& entry) {
  const std::string_view path = entry.native();
  const std::string_view name = path.substr(path.rfind('/') + 1);
  if (!name.starts_with(DRAFT_PREFIX)) return false;  // What nearly every entry meets.
  const fs::path parent = directory_of(entry);
  const Descriptor directory(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat here{};
  if (!directory || ::fstat(directory.get(), &here) != 0 || !is_draft(name, here)) return false;
  sweep_draft(directory.get(), std::string(name).c_str(), parent);
  return true;
}

bool is_same_file(const struct ::stat& a, const struct ::stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Descriptor open_file(const fs::path& path, int flags, mode_t mode) {
  return Descriptor::checked(::open(path.c_str(), flags | O_CLOEXEC, mode), path.native());
}

Descriptor open_regular(const fs::path& path, int flags, LastLink last_link, mode_t mode) {
  const int own_link = last_link == LastLink::ITSELF ? O_NOFOLLOW : 0;
  const auto refuse = [&] { throw FileRefusal("Not a file: " + path.native()); };
  // Opening a device or a pipe can act on it: a serial line resets what hangs on it, a writer that
  // waits for a reader goes on. So they are refused before they are opened, and what was opened is
  // judged again, for a name that changes hands in between. A directory is opened, which does
  // nothing, so that a writer meets the system's own refusal.
  struct stat seen{};
  const int looked = own_link != 0 ? ::lstat(path.c_str(), &seen) : ::stat(path.c_str(), &seen);
  if (looked == 0 && !S_ISREG(seen.st_mode) && !S_ISDIR(seen.st_mode)) refuse();
  Descriptor file(::open(path.c_str(), flags | own_link | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  if (!file) {
    // A pipe that nobody reads, or a device without its driver, refuses a writer.
    if (errno == ENXIO || (own_link != 0 && errno == ELOOP)) refuse();
    throw_errno(path.native());
  }
  if (!S_ISREG(status_of(file.get(), path).st_mode)) refuse();
  // F_SETFL takes only the flags that it may change, such as O_APPEND, from `flags`.
  check(::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK), path);
  return file;
}

Descriptor open_given(const fs::path& path, std::string_view missing, std::string_view given) {
  try {
    return open_regular(path, O_RDONLY);
  } catch (const FileRefusal&) {
    throw FileRefusal("Not a file: " + std::string(given));
  } catch (const std::system_error& error) {
    if (error.code() != std::errc::no_such_file_or_directory &&
        error.code() != std::errc::not_a_directory) {
      throw;
    }
    throw FileRefusal(std::string(missing).append(": ").append(given));
  }
}

std::string read_bytes(const fs::path& path) {
  return read_bytes(open_regular(path, O_RDONLY), path.native());
}

std::string read_bytes(const Descriptor& file, std::string_view subject) {
  std::string bytes;
  bytes.resize(read_into(file.get(), bytes, subject).size());
  return bytes;
}

std::string_view read_bytes(const fs::path& path, std::string& buffer) {
  return read_into(open_regular(path, O_RDONLY).get(), buffer, path.native());
}

std::string read_text(const fs::path& path) {
  return read_text(open_regular(path, O_RDONLY), path.native());
}

std::string read_text(const Descriptor& file, std::string_view subject) {
  std::string bytes = read_bytes(file, subject);
  require_utf8(bytes);
  return normalize_newlines(std::move(bytes));
}

DraftFile::DraftFile(const fs::path& target, mode_t mode)
    : DraftFile(target, Descriptor(), {}, mode) {}

DraftFile::DraftFile(fs::path target, Descriptor directory, std::string name, mode_t mode)
    : _target(std::move(target)), _directory(std::move(directory)), _target_name(std::move(name)) {
  if (!_directory) {
    Place place = locate(_target);
    _directory = std::move(place.directory);
    _target_name = std::move(place.name);
  }
  _file = Descriptor(::openat(_directory.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
  if (_file) {
    ::flock(_file.get(), LOCK_EX);  // Kept when it is linked to a name of its own.
    return;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throw_errno(_target.native());
  // A kill leaves a draft with a name, so the next one takes such leftovers away.
  sweep_drafts(_directory.get(), directory_of(_target));
  const struct stat here = status_of(_directory.get(), _target);
  do {
    _name = new_draft_name(here);
    _file = Descriptor::checked(::openat(_directory.get(), _name.c_str(), CREATE_NEW, mode),
                                _target.native());
  } while (!hold(_file.get()));
}

DraftFile::~DraftFile() {
  if (!_name.empty()) ::unlinkat(_directory.get(), _name.c_str(), 0);
}

void DraftFile::commit() { _commit(nullptr, false); }

void DraftFile::commit_in_place_of(const struct stat* replaced) { _commit(replaced, true); }

void DraftFile::_commit(const struct stat* replaced, bool checked) {
  check(::fsync(_file.get()), _target);
  const int directory = _directory.get();
  if (_name.empty()) {
    if (link_nameless(_file.get(), directory, _target_name)) return sync_directory(directory);
    if (errno != EEXIST) throw_errno(_target.native());
    if (checked && replaced == nullptr) throw NameChanged(_target.native());
    // A name can only be replaced by a rename, so the draft takes a name of its own first. A kill
    // between the two steps leaves that name, which the next replacement here takes away.
    sweep_drafts(directory, directory_of(_target));
    const struct stat here = status_of(directory, _target);
    std::string name = new_draft_name(here);
    while (!link_nameless(_file.get(), directory, name)) {
      if (errno != EEXIST) throw_errno(_target.native());
      name = new_draft_name(here);
    }
    _name = std::move(name);
  }
  if (checked) {
    struct stat now{};
    const bool taken = ::fstatat(directory, _target_name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (replaced == nullptr ? taken : !taken || !is_same_file(now, *replaced)) {
      throw NameChanged(_target.native());
    }
  }
  // A rename replaces the entry itself, never what a link there would lead to.
  check(::renameat(directory, _name.c_str(), directory, _target_name.c_str()), _target);
  _name.clear();
  sync_directory(directory);
}

DraftDirectory::DraftDirectory(fs::path target) : _target(std::move(target)) {
  const fs::path parent = directory_of(_target);
  const Descriptor directory = open_directory(parent, _target);
  sweep_drafts(directory.get(), parent);
  const struct stat here = status_of(directory.get(), _target);
  do {
    const std::string name = new_draft_name(here);
    check(::mkdirat(directory.get(), name.c_str(), S_IRWXU), _target);
    _name = parent / name;
    _lock = Descriptor::checked(
        ::openat(directory.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
        _target.native());
  } while (!hold(_lock.get()));
}

DraftDirectory::~DraftDirectory() {
  if (_committed) return;
  std::error_code ignored;
  fs::remove_all(_name, ignored);
}

void DraftDirectory::commit() {
  if (::renameat2(AT_FDCWD, _name.c_str(), AT_FDCWD, _target.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL) throw_errno(_target.native());
    // A file system that cannot promise the name is free.
    if (fs::exists(fs::symlink_status(_target))) {
      throw std::system_error(EEXIST, std::generic_category(), _target.native());
    }
    check(::rename(_name.c_str(), _target.c_str()), _target);
  }
  _committed = true;
  const Descriptor directory(
      ::open(directory_of(_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory) sync_directory(directory.get());
}

fs::path set_aside(const fs::path& path) {
  fs::path copy = path;
  copy += format_local_time(wall_clock_now(), ".damaged-%Y%m%d-%H%M%S-") + random_id(6);
  replace_file(copy, read_bytes(path), FileAccess::OWNER_ONLY);
  return copy;
}

fs::path make_temp_dir(std::string_view prefix) {
  std::string name = fs::temp_directory_path() / (std::string(prefix) + "XXXXXX");
  if (::mkdtemp(name.data()) == nullptr) throw_errno(name);
  return name;
}

TempFile::TempFile(std::string_view suffix, std::string_view content)
    : _path(fs::temp_directory_path() / ("tavrel_" + random_id(12) + std::string(suffix))) {
  const Descriptor file = open_file(_path, CREATE_NEW, OWNER_ONLY_MODE);
  ScopeExit remove([&] { ::unlink(_path.c_str()); });
  write_all(file.get(), content, _path.native());
  remove.dismiss();
}

TempFile::~TempFile() { ::unlink(_path.c_str()); }

}  // namespace tavrel
