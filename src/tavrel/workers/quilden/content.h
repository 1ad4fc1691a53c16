/// Reading, writing, editing and comparing the text of files.
///
/// Text is UTF-8, and reading turns CR LF and a lone CR into LF. Each refuses at once what is not a
/// regular file ("Not a file: <path>"), whose reading could block or never end, judging what it
/// opened rather than the name. A path that ends in a slash names a directory, so no file is read
/// or made there. A `write_file`, `append_file` or `edit_file` that fails, or is killed, leaves the
/// old content whole.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tavrel/base/json.h"

namespace tavrel::quilden {

/// A file's bytes as the text that is shown and searched: invalid sequences become U+FFFD.
std::string decode_text(std::string bytes);

/// Gives `content`, `total_lines`, `path` and `size`. Lines count from 1, both bounds are
/// inclusive, 0 is no bound, and a negative `end_line` leaves out that many lines at the end. A
/// range of lines is read without holding the rest of the file.
Json read_file(std::string_view path, std::optional<std::int64_t> start_line,
               std::optional<std::int64_t> end_line);

/// Gives `path`, `size` and `lines`.
Json write_file(std::string_view path, std::string_view content, bool create_dirs = true);

/// Gives `path` and `size`. For a missing file it is `write_file`.
Json append_file(std::string_view path, std::string_view content);

/// Applies the items `{find, replace, all}` in order, all of them or none; an item with any other
/// member is refused, named as the command's `edits[i]`. Gives `path`, `changes`
/// and `diff`; a diff too long for the reply is cut, and then `diff_cut` is true. A file that is
/// not UTF-8 is refused, since writing it back would damage it.
Json edit_file(std::string_view path, std::span<const Json> edits);

/// Gives `diff`, which is empty when the two files read the same. A file over 32 MiB is refused,
/// with its size and the limit.
Json diff_files(std::string_view file_a, std::string_view file_b);

}  // namespace tavrel::quilden
