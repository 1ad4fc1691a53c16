/// Reads a Python source file with CPython's own parser. The file is never run.
#pragma once

#include <string>
#include <string_view>

#include "tavrel/workers/tessik/tree.h"

namespace tavrel::tessik {

/// `path` may be relative or begin with "~". Bytes that are not UTF-8 become U+FFFD, all line ends
/// become line feeds, and a byte-order mark is skipped.
///
/// Throws when the file is missing, unreadable or not Python; the error's text is for the user.
Module parse_file(std::string_view path);

/// Python's own rendering of the file's whole tree, indented by two. Throws as `parse_file` does.
std::string dump_file(std::string_view path);

}  // namespace tavrel::tessik
