/// Finds what a command's path names, and complains when nothing is there.
#pragma once

#include <string_view>

#include "tavrel/base/paths.h"

namespace tavrel::quilden {

/// Whether anything lies at `path`, be it only a dangling link.
bool is_taken(const fs::path& path);

/// Throws "<complaint>: <text>" unless something lies at `path`, which `text` resolved to.
void require_existing(const fs::path& path, std::string_view complaint, std::string_view text);

/// Throws when the two paths lead to one file.
void require_distinct(const fs::path& a, const fs::path& b);

/// `resolve`, then a refusal of what is not a regular file: "<complaint>: <text>" when nothing lies
/// there, unless `complaint` is empty, and "Not a file: <text>".
fs::path resolve_file(std::string_view text, std::string_view complaint);

/// `resolve`, then `require_existing`.
fs::path resolve_existing(std::string_view text, std::string_view complaint,
                          LastLink last_link = LastLink::TARGET);

}  // namespace tavrel::quilden
