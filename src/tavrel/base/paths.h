/// Where things lie: the user's home, the installation, and paths that come as text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavrel {

namespace fs = std::filesystem;

/// `$HOME`, or else the home of the user's account.
fs::path home_dir();

/// The path that `text` names, its bytes as `name_bytes` gives them. Throws `ValueError` when it
/// holds a NUL, at which the system would silently cut it short and so act on another file, or a
/// surrogate that stands for no byte.
fs::path to_path(std::string_view text);

/// The path as text, by `name_text`: what `to_path` takes back to this very path.
std::string path_text(const fs::path& path);

/// Whether `name`, joined to a directory, can only name an entry of that directory.
bool is_plain_file_name(std::string_view name);

/// Like `to_path`, with a leading "~" or "~user" replaced by that home directory. Throws
/// `ValueError` when there is no such user.
fs::path expand_home(std::string_view text);

/// What a symbolic link at the very end of a path stands for.
enum class LastLink : std::uint8_t { TARGET, ITSELF };

/// Expands a leading tilde and resolves ".", ".." and symbolic links from left to right. Parts that
/// do not exist stay as written, and the empty text is the working directory. Throws for a NUL, an
/// unknown user and a loop of links.
fs::path resolve(std::string_view text, LastLink last_link = LastLink::TARGET);

/// The directory that holds `bin/`, `workers/` and `share/`: the parent of the running program's
/// directory.
fs::path installation_dir();

}  // namespace tavrel
