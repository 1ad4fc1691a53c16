#include "tavrel/workers/quilden/copy.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "tavrel/base/attributes.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/files.h"
#include "tavrel/base/scope_exit.h"
#include "tavrel/base/text.h"
#include "tavrel/workers/quilden/resolve.h"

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

void copy_metadata(const fs::path& from, const Status& status, const fs::path& to) {
  copy_attributes(from, to);
  const std::array times{status.st_atim, status.st_mtim};
  if (::utimensat(AT_FDCWD, to.c_str(), times.data(), 0) != 0 ||
      ::chmod(to.c_str(), status.st_mode & ALLPERMS) != 0) {
    throw_errno(to.native());
  }
}

void copy_to_new_file(const fs::path& from, const fs::path& to) {
  const Descriptor source = open_file(from, O_RDONLY);
  const Descriptor target = open_file(to, O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
  ScopeExit remove_fragment([&] { ::unlink(to.c_str()); });
  for (std::string chunk; read_some(source.get(), chunk).value_or(0) > 0; chunk.clear()) {
    write_all(target.get(), chunk, to.native());
  }
  remove_fragment.dismiss();
}

/// The source is mapped where it can be, so that it need not fit in memory.
void copy_over_file(const fs::path& from, const fs::path& to) {
  const std::size_t size = fs::file_size(from);
  void* const bytes =
      ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, open_file(from, O_RDONLY).get(), 0);
  if (bytes == MAP_FAILED) return replace_file(to, read_bytes(from));
  const ScopeExit unmap([&] { ::munmap(bytes, size); });
  replace_file(to, {static_cast<const char*>(bytes), size});
}

void copy_content(const fs::path& from, const fs::path& to) {
  if (!is_taken(to)) return copy_to_new_file(from, to);
  require_distinct(from, to);
  if (fs::is_other(to)) throw ValueError("Not a regular file: " + to.native());
  copy_over_file(from, to);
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
