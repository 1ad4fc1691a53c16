#include "tavrel/base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "tavrel/base/attributes.h"
#include "tavrel/base/identifiers.h"
#include "tavrel/base/scope_exit.h"
#include "tavrel/base/text.h"
#include "tavrel/base/time.h"
#include "tavrel/base/unicode.h"

namespace tavrel {
namespace {

constexpr mode_t OWNER_ONLY_MODE = 0600;
constexpr int CREATE_NEW = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;

void check(int outcome, const fs::path& path) {
  if (outcome != 0) throw_errno(path.native());
}

/// The name under which the file really lies, whether or not it exists yet.
fs::path follow_links(fs::path path) {
  constexpr int MOST_LINKS = 40;
  for (int links = 0; links < MOST_LINKS && fs::is_symlink(path); ++links) {
    path = path.parent_path() / fs::read_symlink(path);
  }
  return path;
}

/// Makes a rename last through a power cut, where the file system allows.
void sync_directory_of(const fs::path& path) {
  const fs::path directory = path.has_parent_path() ? path.parent_path() : ".";
  const Descriptor handle(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (handle) ::fsync(handle.get());
}

/// Returns false, with nothing changed, when a rename cannot stand in for writing the file `old`.
bool replace_by_rename(const fs::path& path, std::string_view content, FileAccess access,
                       const struct stat* old) {
  const bool for_owner = access == FileAccess::OWNER_ONLY;
  const fs::path target = follow_links(path);
  const fs::path draft = target.parent_path() / (".tavrel-" + random_id(12));
  const Descriptor file(
      ::open(draft.c_str(), CREATE_NEW, for_owner || old != nullptr ? OWNER_ONLY_MODE : 0666));
  if (!file) {
    if (old != nullptr && (errno == EACCES || errno == EPERM || errno == EROFS)) return false;
    throw_errno(path.native());
  }
  ScopeExit remove_draft([&] { ::unlink(draft.c_str()); });

  if (old != nullptr && ::fchown(file.get(), old->st_uid, old->st_gid) != 0) return false;
  if (old != nullptr && !for_owner) {
    ::fremovexattr(file.get(), "system.posix_acl_access");  // What the directory has handed down.
    copy_attributes(target, draft);
  }
  write_all(file.get(), content, path.native());
  if (old != nullptr && !for_owner) check(::fchmod(file.get(), old->st_mode & ALLPERMS), path);
  check(::fsync(file.get()), path);
  if (::rename(draft.c_str(), target.c_str()) != 0) {
    if (old != nullptr && errno == EBUSY) return false;  // The file is a mount point.
    throw_errno(path.native());
  }
  remove_draft.dismiss();
  sync_directory_of(target);
  return true;
}

void overwrite_in_place(int fd, const fs::path& path, std::string_view content, off_t old_size) {
  const auto size = static_cast<off_t>(content.size());
  if (size > old_size) {
    if (const int error = ::posix_fallocate(fd, old_size, size - old_size); error != 0) {
      check(::ftruncate(fd, old_size), path);
      throw std::system_error(error, std::generic_category(), path.native());
    }
  }
  write_all(fd, content, path.native());
  check(::ftruncate(fd, size), path);
  check(::fsync(fd), path);
}

}  // namespace

Descriptor open_file(const fs::path& path, int flags, mode_t mode) {
  return Descriptor::checked(::open(path.c_str(), flags | O_CLOEXEC, mode), path.native());
}

std::string read_bytes(const fs::path& path) {
  std::string bytes;
  bytes.resize(read_bytes(path, bytes).size());
  return bytes;
}

std::string_view read_bytes(const fs::path& path, std::string& buffer) {
  const Descriptor file = open_file(path, O_RDONLY);
  struct stat status{};
  check(::fstat(file.get(), &status), path);

  // One byte to spare, so that a file of the announced size ends without the buffer growing.
  const std::size_t needed = static_cast<std::size_t>(status.st_size) + 1;
  if (buffer.size() < needed) buffer.assign(needed, '\0');
  for (std::size_t size = 0;;) {
    if (size == buffer.size()) buffer.resize(2 * size + 4096);
    const ssize_t got = TEMP_FAILURE_RETRY(::read(file.get(), &buffer[size], buffer.size() - size));
    if (got < 0) throw_errno(path.native());
    if (got == 0) return {buffer.data(), size};
    size += static_cast<std::size_t>(got);
  }
}

std::string read_text(const fs::path& path) {
  std::string bytes = read_bytes(path);
  require_utf8(bytes);
  return normalize_newlines(std::move(bytes));
}

void replace_file(const fs::path& path, std::string_view content, FileAccess access) {
  // Opening it for writing lets the system judge whether we may change the file.
  const Descriptor file(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (!file) {
    if (errno != ENOENT) throw_errno(path.native());
    replace_by_rename(path, content, access, nullptr);
    return;
  }

  struct stat old{};
  check(::fstat(file.get(), &old), path);
  if (!S_ISREG(old.st_mode)) {
    write_all(file.get(), content, path.native());
    return;
  }
  if (old.st_nlink == 1 && replace_by_rename(path, content, access, &old)) return;
  if (access == FileAccess::OWNER_ONLY) check(::fchmod(file.get(), OWNER_ONLY_MODE), path);
  overwrite_in_place(file.get(), path, content, old.st_size);
}

fs::path set_aside(const fs::path& path) {
  fs::path copy = path;
  copy += format_local_time(epoch_seconds(), ".damaged-%Y%m%d-%H%M%S-") + random_id(6);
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
