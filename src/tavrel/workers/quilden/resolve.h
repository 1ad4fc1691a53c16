/// Turns a path, as a command gives it, into the one absolute path that an operation works on.
#pragma once

#include <cstdint>
#include <string_view>

#include "tavrel/base/paths.h"

namespace tavrel::quilden {

/// What a symbolic link at the very end of a path stands for.
enum class LastLink : std::uint8_t { TARGET, ITSELF };

/// Expands a leading tilde and resolves ".", ".." and symbolic links from left to right. Parts that
/// do not exist stay as written, and the empty text is the working directory. Throws for a NUL, an
/// unknown user and a loop of links.
fs::path resolve(std::string_view text, LastLink last_link = LastLink::TARGET);

/// Whether anything lies at `path`, be it only a dangling link.
bool is_taken(const fs::path& path);

/// Throws "<complaint>: <text>" unless something lies at `path`, which `text` resolved to.
void require_existing(const fs::path& path, std::string_view complaint, std::string_view text);

/// `resolve`, then `require_existing`.
fs::path resolve_existing(std::string_view text, std::string_view complaint,
                          LastLink last_link = LastLink::TARGET);

}  // namespace tavrel::quilden
