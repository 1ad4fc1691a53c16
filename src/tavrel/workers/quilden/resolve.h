/// Finds what a command's path names, and complains when nothing is there.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "tavrel/base/descriptor.h"
#include "tavrel/base/files.h"
#include "tavrel/base/paths.h"

namespace tavrel::quilden {

/// Whether anything lies at `path`, be it only a dangling link.
bool is_taken(const fs::path& path);

/// Throws "<complaint>: <text>" unless something lies at `path`, which `text` resolved to.
void require_existing(const fs::path& path, std::string_view complaint, std::string_view text);

/// Throws when the two paths lead to one file.
void require_distinct(const fs::path& a, const fs::path& b);

/// A path that ends in a slash names a directory: refuses it unless one lies at `path`, which
/// `text` resolved to, so that no file is made or taken in its place.
void require_directory_if_slashed(std::string_view text, const fs::path& path);

/// `body()`, with a refusal of what is no regular file, a directory included, and of a name that
/// changed hands meanwhile, naming the file as the caller gave it.
template <typename Body>
decltype(auto) naming(std::string_view text, Body body) {
  try {
    return body();
  } catch (const FileRefusal&) {
    throw FileRefusal("Not a file: " + std::string(text));
  } catch (const NameChanged&) {
    throw NameChanged(text);
  } catch (const std::system_error& error) {
    if (error.code() != std::errc::is_a_directory) throw;
    throw FileRefusal("Not a file: " + std::string(text));
  }
}

struct OpenedFile {
  fs::path path;
  Descriptor file;
};

/// `resolve`, then `open_given` with `complaint` for a missing file.
OpenedFile open_resolved(std::string_view text, std::string_view complaint);

/// `resolve`, then `require_existing`.
fs::path resolve_existing(std::string_view text, std::string_view complaint,
                          LastLink last_link = LastLink::TARGET);

}  // namespace tavrel::quilden
