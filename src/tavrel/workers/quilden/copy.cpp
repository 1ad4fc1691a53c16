#include "tavrel/workers/quilden/copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "tavrel/base/attributes.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/files.h"
#include "tavrel/base/identifiers.h"
#include "tavrel/base/scope_exit.h"
#include "tavrel/base/stopping.h"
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

Status status_of(int file) {
  Status status{};
  if (::fstat(file, &status) != 0) throw_errno("fstat");
  return status;
}

/// Whether `error` dooms the whole copy, rather than the entry alone: a target that is full, or a
/// tree too deep for its paths. Such a copy is never put in place.
bool dooms_the_copy(const std::exception& error) {
  if (dynamic_cast<const Stopping*>(&error) != nullptr) return true;
  const auto* failure = dynamic_cast<const std::system_error*>(&error);
  if (failure == nullptr) return false;
  const std::error_code code = failure->code();
  return code == std::errc::no_space_on_device || code == std::errc::file_too_large ||
         code == std::errc::filename_too_long || code == std::errc::read_only_file_system ||
         code == std::errc::io_error || code.value() == EDQUOT;
}

void copy_metadata(const fs::path& from, const Status& status, const fs::path& to) {
  copy_attributes(from, to);
  const std::array times{status.st_atim, status.st_mtim};
  if (::utimensat(AT_FDCWD, to.c_str(), times.data(), 0) != 0 ||
      ::chmod(to.c_str(), status.st_mode & ALLPERMS) != 0) {
    throw_errno(to.native());
  }
}

/// Gives the open file `to`, which `name` stands for in errors, the metadata of `from`.
void give_metadata(const fs::path& from, const Status& status, int to, const fs::path& name) {
  copy_attributes(from, to);
  const std::array times{status.st_atim, status.st_mtim};
  if (::futimens(to, times.data()) != 0 || ::fchmod(to, status.st_mode & ALLPERMS) != 0) {
    throw_errno(name.native());
  }
}

LastLink last_link(Links links) {
  return links == Links::KEEP ? LastLink::ITSELF : LastLink::TARGET;
}

/// Where a copy stops when only the end of the source's data stops it.
constexpr off_t NO_END = std::numeric_limits<off_t>::max();
/// The most that one call asks the system to copy, and that one read passes through here. Between
/// two calls a stop signal is heeded, so that a large file does not keep a tree's draft past the
/// grace that the host gives.
constexpr off_t MOST_BY_SYSTEM = off_t{1} << 26U;
constexpr std::size_t MOST_BY_READ = std::size_t{1} << 20U;

/// Copies the bytes of `from` from `at` on to the same place in `to`, up to `end` or to where the
/// source's data ends, and returns where the copy stopped. Only a read tells that end: the system's
/// copy gives nothing from a file that is made as it is read, as those of /proc are.
off_t copy_range(int from, int to, off_t at, off_t end, const fs::path& name) {
  bool by_system = true;
  std::string chunk;
  while (at < end) {
    check_stop();
    if (by_system) {
      off_t out = at;
      const ssize_t copied = ::copy_file_range(
          from, &at, to, &out, static_cast<std::size_t>(std::min(end - at, MOST_BY_SYSTEM)), 0);
      if (copied > 0) continue;
      if (copied < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL &&
          errno != EOPNOTSUPP) {
        throw_errno(name.native());
      }
      by_system = false;  // The bytes pass through here from now on.
    }
    chunk.resize(static_cast<std::size_t>(std::min<off_t>(end - at, MOST_BY_READ)));
    const ssize_t got = TEMP_FAILURE_RETRY(::pread(from, chunk.data(), chunk.size(), at));
    if (got < 0) throw_errno(name.native());
    if (got == 0) return at;
    if (::lseek(to, at, SEEK_SET) != at) throw_errno(name.native());
    write_all(to, std::string_view(chunk).substr(0, static_cast<std::size_t>(got)), name.native());
    at += got;
  }
  return at;
}

/// Copies what reading `from` gives to the empty file `to` and returns where it ends. The holes
/// that the source tells of stay holes, but neither they nor its size are taken for its end: a
/// file of /sys says 4096 bytes and holds fewer, and a file can shrink or grow while it is copied.
off_t copy_content(int from, int to, const fs::path& name) {
  off_t at = 0;
  while (true) {
    const off_t data = ::lseek(from, at, SEEK_DATA);
    if (data < 0) {
      if (errno != ENXIO) break;  // Holes cannot be told from data here: the rest is read.
      // Past `at` lies at most a hole, which the copy ends in too.
      const off_t size = status_of(from).st_size;
      if (size > at) {
        if (::ftruncate(to, size) != 0) throw_errno(name.native());
        at = size;
      }
      break;
    }
    const off_t hole = ::lseek(from, data, SEEK_HOLE);
    const off_t end = hole < 0 ? NO_END : hole;
    at = copy_range(from, to, data, end, name);
    if (at < end) return at;
  }
  return copy_range(from, to, at, NO_END, name);  // What lies beyond may have come since.
}

/// Whether reading `file` ends, at this moment, where its `size` says: an ordinary file's does,
/// but not that of a file made as it is read, as in /proc and /sys, nor of one being changed.
bool ends_at_its_size(int file, off_t size) {
  char byte = 0;
  if (size > 0 && ::pread(file, &byte, 1, size - 1) != 1) return false;
  return ::pread(file, &byte, 1, size) == 0;
}

/// A nameless file that holds what reading `file` gives, for a copy that must know its size before
/// it writes. It lies beside `to` where it can, else in the temporary directory.
Descriptor staged_copy(int file, const fs::path& to) {
  Descriptor staged;
  for (const fs::path& directory : {to.parent_path(), fs::temp_directory_path()}) {
    staged =
        Descriptor(::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (staged) break;
  }
  if (!staged) throw_errno(to.native());
  copy_content(file, staged.get(), to);
  return staged;
}

/// The copy gets the name `to` only once it is whole, with its metadata, replacing what lies there.
void copy_through_draft(const fs::path& from, const Status& status, const fs::path& to,
                        Links links) {
  const Descriptor source = open_regular(from, O_RDONLY, last_link(links));
  DraftFile target(to, S_IRUSR | S_IWUSR);
  copy_content(source.get(), target.get(), to);
  give_metadata(from, status, target.get(), to);
  target.commit();
}

/// A file that is there keeps its owner and its other names, as in any rewrite of a file, and its
/// permissions and times when only its owner, who is not us, may change them. The source is copied
/// by the system, not through memory, and a draft keeps its holes. A source whose reading does not
/// end at its size is first copied aside, so that a file written in place gets content that is
/// whole, and of a known size, before its first byte is written.
Metadata copy_over_file(const fs::path& from, const Status& status, const fs::path& to,
                        Links links) {
  require_distinct(from, to);
  Metadata metadata = Metadata::COPIED;
  const auto finish = [&](int file) {
    try {
      give_metadata(from, status, file, to);
    } catch (const std::system_error& error) {
      if (error.code() != std::errc::operation_not_permitted) throw;
      metadata = Metadata::KEPT;
    }
  };
  Descriptor source = open_regular(from, O_RDONLY, last_link(links));
  if (!ends_at_its_size(source.get(), status_of(source.get()).st_size)) {
    source = staged_copy(source.get(), to);
  }
  const ContentWriter content{.size = status_of(source.get()).st_size,
                              .write = [&](int file, bool empty) {
                                // Written in place, a hole must overwrite the old bytes there.
                                if (empty) return copy_content(source.get(), file, to);
                                return copy_range(source.get(), file, 0, NO_END, to);
                              }};
  replace_file(to, content, FileAccess::USUAL, finish);
  return metadata;
}

Metadata copy_file_content(const fs::path& from, const Status& status, const fs::path& to,
                           Links links) {
  if (is_taken(to)) return copy_over_file(from, status, to, links);
  copy_through_draft(from, status, to, links);
  return Metadata::COPIED;
}

class Copier {
 public:
  explicit Copier(Links links) : _links(links) {}

  /// For a tree built under the hidden name `built`, which its errors call `shown`.
  Copier(Links links, fs::path built, fs::path shown)
      : _links(links), _built(std::move(built)), _shown(std::move(shown)) {}

  /// The text of an error, naming what the copy is for rather than the hidden name it has so far.
  [[nodiscard]] std::string text_of(const std::exception& error) const {
    const std::string text = error_text(error);
    return _built.empty() ? text : replace_all(text, _built.native(), _shown.native());
  }

  /// Throws when the entry itself fails. What fails below it is added to `failures`.
  Metadata copy(const fs::path& from, const fs::path& to) {
    check_stop();
    const Status status = status_of(from, _links);
    if (S_ISDIR(status.st_mode)) {
      _copy_directory(from, status, to, Made::NOT_YET);
    } else if (S_ISLNK(status.st_mode)) {
      fs::copy_symlink(from, to);
    } else if (S_ISREG(status.st_mode)) {
      return copy_file_content(from, status, to, _links);
    } else {
      throw ValueError("Not a file: " + from.native());
    }
    return Metadata::COPIED;
  }

  /// Copies the tree `from` into the empty directory `to`.
  void copy_tree(const fs::path& from, const fs::path& to) {
    _copy_directory(from, status_of(from, _links), to, Made::ALREADY);
  }

  [[nodiscard]] const std::vector<std::string>& failures() const { return _failures; }

 private:
  enum class Made : std::uint8_t { NOT_YET, ALREADY };

  void _copy_directory(const fs::path& from, const Status& status, const fs::path& to, Made made) {
    if (_top_of_copy && is_same_file(status, *_top_of_copy)) return;
    if (std::ranges::any_of(_ancestors,
                            [&](const Status& up) { return is_same_file(up, status); })) {
      throw ValueError("A link leads back up the tree: " + from.native());
    }
    _ancestors.push_back(status);
    const ScopeExit leave([&] { _ancestors.pop_back(); });

    std::vector<fs::path> children;
    for (const fs::directory_entry& child : fs::directory_iterator(from)) {
      if (!skip_draft(child.path())) children.push_back(child.path());
    }
    if (made == Made::NOT_YET && ::mkdir(to.c_str(), S_IRWXU) != 0) throw_errno(to.native());
    if (!_top_of_copy) _top_of_copy = status_of(to, _links);
    for (const fs::path& child : children) {
      try {
        copy(child, to / child.filename());
      } catch (const std::exception& error) {
        if (dooms_the_copy(error)) throw;
        _failures.push_back(text_of(error));
      }
    }
    copy_metadata(from, status, to);
  }

  Links _links;
  fs::path _built;
  fs::path _shown;
  /// A tree that is copied to a place inside itself meets its own copy, and must pass over it.
  std::optional<Status> _top_of_copy;
  std::vector<Status> _ancestors;
  std::vector<std::string> _failures;
};

/// A link is made under a draft name and then takes the place of what lies at `to`.
void copy_link_over(const fs::path& from, const fs::path& to) {
  if (!fs::is_symlink(from)) throw ValueError("Not a file: " + from.native());
  const fs::path target = fs::read_symlink(from);
  const fs::path draft = to.parent_path() / (".tavrel-" + random_id(12));
  const ScopeExit remove_draft([&] { ::unlink(draft.c_str()); });
  if (::symlink(target.c_str(), draft.c_str()) != 0 || ::rename(draft.c_str(), to.c_str()) != 0) {
    throw_errno(to.native());
  }
}

void report(const Copier& copier) {
  if (!copier.failures().empty()) {
    throw std::runtime_error("Some entries could not be copied: " + join(copier.failures(), "; "));
  }
}

enum class Gaps : std::uint8_t {
  ALLOWED,  ///< The entries that failed are reported once the rest is in place.
  REFUSED   ///< A tree that lacks an entry is not put in place.
};

/// The tree is built under a draft name and named `to` when complete, so that a kill leaves no
/// part of it there.
void copy_tree(const fs::path& from, const fs::path& to, Links links, Gaps gaps) {
  if (is_taken(to)) throw std::system_error(EEXIST, std::generic_category(), to.native());
  DraftDirectory draft(to);
  Copier copier(links, draft.path(), to);
  try {
    copier.copy_tree(from, draft.path());
  } catch (const std::exception& error) {
    throw std::runtime_error(copier.text_of(error));
  }
  if (gaps == Gaps::REFUSED) report(copier);
  draft.commit();
  report(copier);
}

}  // namespace

Metadata copy_entry(const fs::path& from, const fs::path& to, Links links) {
  if (S_ISDIR(status_of(from, links).st_mode)) {
    copy_tree(from, to, links, Gaps::ALLOWED);
    return Metadata::COPIED;
  }
  Copier copier(links);
  const Metadata metadata = copier.copy(from, to);
  report(copier);
  return metadata;
}

void move_by_copying(const fs::path& from, const fs::path& to) {
  const Status status = status_of(from, Links::KEEP);
  if (S_ISDIR(status.st_mode)) {
    copy_tree(from, to, Links::KEEP, Gaps::REFUSED);  // The source goes, so the copy must be whole.
  } else if (S_ISREG(status.st_mode)) {
    copy_through_draft(from, status, to, Links::KEEP);
  } else {
    copy_link_over(from, to);
  }
  fs::remove_all(from);
}

}  // namespace tavrel::quilden
