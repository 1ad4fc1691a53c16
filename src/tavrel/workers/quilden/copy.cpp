#include "tavrel/workers/quilden/copy.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <linux/limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "tavrel/base/errors.h"
#include "tavrel/base/files.h"
#include "tavrel/base/scope_exit.h"
#include "tavrel/base/text.h"

namespace tavrel::quilden {
namespace {

using Status = struct stat;

Status status_of(const fs::path& path, Links links) {
  Status status{};
  const int flags = links == Links::KEEP ? AT_SYMLINK_NOFOLLOW : 0;
  if (::fstatat(AT_FDCWD, path.c_str(), &status, flags) != 0) throw_errno(path.native());
  return status;
}

bool is_same(const Status& a, const Status& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// Attributes that the target's file system or our privileges do not allow are left behind.
void copy_attributes(const fs::path& from, const fs::path& to) {
  std::array<char, XATTR_LIST_MAX> names;
  std::array<char, XATTR_SIZE_MAX> value;
  const ssize_t listed = ::listxattr(from.c_str(), names.data(), names.size());
  for (const char* name = names.data(); name - names.data() < listed;
       name += std::string_view(name).size() + 1) {
    const ssize_t size = ::getxattr(from.c_str(), name, value.data(), value.size());
    if (size >= 0) ::setxattr(to.c_str(), name, value.data(), static_cast<std::size_t>(size), 0);
  }
}

void copy_metadata(const fs::path& from, const Status& status, const fs::path& to) {
  copy_attributes(from, to);
  const std::array times{status.st_atim, status.st_mtim};
  if (::utimensat(AT_FDCWD, to.c_str(), times.data(), 0) != 0 ||
      ::chmod(to.c_str(), status.st_mode & ALLPERMS) != 0) {
    throw_errno(to.native());
  }
}

void copy_content(const fs::path& from, const fs::path& to) {
  if (std::error_code absent; fs::equivalent(from, to, absent)) {
    throw ValueError(fmt::format("'{}' and '{}' are the same file", from.native(), to.native()));
  }
  if (fs::is_other(to)) throw ValueError("Not a regular file: " + to.native());

  const Descriptor source = open_file(from, O_RDONLY);
  const Descriptor target = open_file(to, O_WRONLY | O_CREAT | O_TRUNC, S_IRUSR | S_IWUSR);
  for (std::string chunk; read_some(source.get(), chunk).value_or(0) > 0; chunk.clear()) {
    write_all(target.get(), chunk, to.native());
  }
}

class Copier {
 public:
  explicit Copier(Links links) : _links(links) {}

  /// Throws when the entry itself fails. What fails below it is added to `failures`.
  void copy(const fs::path& from, const fs::path& to) {
    const Status status = status_of(from, _links);
    if (S_ISDIR(status.st_mode)) {
      _copy_directory(from, status, to);
    } else if (S_ISLNK(status.st_mode)) {
      fs::copy_symlink(from, to);
    } else if (S_ISREG(status.st_mode)) {
      copy_content(from, to);
      copy_metadata(from, status, to);
    } else {
      throw ValueError("Not a regular file: " + from.native());
    }
  }

  [[nodiscard]] const std::vector<std::string>& failures() const { return _failures; }

 private:
  void _copy_directory(const fs::path& from, const Status& status, const fs::path& to) {
    if (_top_of_copy && is_same(status, *_top_of_copy)) return;
    if (std::ranges::any_of(_ancestors, [&](const Status& up) { return is_same(up, status); })) {
      throw ValueError("A link leads back up the tree: " + from.native());
    }
    _ancestors.push_back(status);
    const ScopeExit leave([&] { _ancestors.pop_back(); });

    const std::vector<fs::path> children(fs::directory_iterator(from), fs::directory_iterator{});
    if (::mkdir(to.c_str(), S_IRWXU) != 0) throw_errno(to.native());
    if (!_top_of_copy) _top_of_copy = status_of(to, _links);
    for (const fs::path& child : children) {
      try {
        copy(child, to / child.filename());
      } catch (const std::exception& error) {
        _failures.emplace_back(error.what());
      }
    }
    copy_metadata(from, status, to);
  }

  Links _links;
  /// A tree that is copied to a place inside itself meets its own copy, and must pass over it.
  std::optional<Status> _top_of_copy;
  std::vector<Status> _ancestors;
  std::vector<std::string> _failures;
};

}  // namespace

void copy_entry(const fs::path& from, const fs::path& to, Links links) {
  Copier copier(links);
  copier.copy(from, to);
  if (!copier.failures().empty()) {
    throw std::runtime_error("Some entries could not be copied: " + join(copier.failures(), "; "));
  }
}

}  // namespace tavrel::quilden
