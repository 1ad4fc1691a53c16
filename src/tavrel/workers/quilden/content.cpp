#include "tavrel/workers/quilden/content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tavrel/base/arguments.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/files.h"
#include "tavrel/base/numbers.h"
#include "tavrel/base/scope_exit.h"
#include "tavrel/base/text.h"
#include "tavrel/base/unicode.h"
#include "tavrel/workers/quilden/resolve.h"
#include "tavrel/workers/quilden/unified_diff.h"
#include "tavrel/workers/serve.h"

namespace tavrel::quilden {
namespace {

constexpr std::string_view FILE_NOT_FOUND = "File not found";
constexpr std::size_t MOST_QUOTED_CHARS = 100;

/// Devices and pipes can be written too, and have no size.
std::uintmax_t size_of(const fs::path& file) {
  return fs::is_regular_file(file) ? fs::file_size(file) : 0;
}

std::string select_lines(std::span<const std::string_view> lines, std::int64_t start_line,
                         std::int64_t end_line) {
  const std::size_t first = slice_index(std::max<std::int64_t>(start_line, 1) - 1, lines.size());
  const std::size_t stop = end_line == 0 ? lines.size() : slice_index(end_line, lines.size());
  return first < stop ? join(lines.subspan(first, stop - first), "") : "";
}

/// Returns the number of replacements made.
std::size_t apply_edit(const Arguments& edit, std::string& text) {
  if (!edit.get<bool>("find", false)) return 0;
  const auto find = edit.get<std::string>("find");
  const std::size_t at = text.find(find);
  if (at == std::string::npos) {
    throw ValueError("Text not found in file: " +
                     quoted_text(first_chars(find, MOST_QUOTED_CHARS)));
  }

  const auto replace = edit.get<std::string>("replace", "");
  if (!edit.get<bool>("all", false)) {
    text.replace(at, find.size(), replace);
    return 1;
  }
  const auto kept = split(text, find);
  text = join(kept, replace);
  return kept.size() - 1;
}

}  // namespace

std::string decode_text(std::string bytes) {
  return normalize_newlines(decode_lossy(std::move(bytes)));
}

Json read_file(std::string_view path, std::optional<std::int64_t> start_line,
               std::optional<std::int64_t> end_line) {
  const fs::path file = resolve_file(path, FILE_NOT_FOUND);

  const std::string text = decode_text(read_bytes(file));
  const auto lines = split_lines(text, LineEnds::KEEP);
  return {{"content", select_lines(lines, start_line.value_or(0), end_line.value_or(0))},
          {"total_lines", lines.size()},
          {"path", path_text(file)},
          {"size", size_of(file)}};
}

Json write_file(std::string_view path, std::string_view content, bool create_dirs) {
  require_utf8(content);  // A lone surrogate, which JSON can hold, is no text of a file.
  const fs::path file = resolve_file(path, "");
  if (create_dirs) fs::create_directories(file.parent_path());
  replace_file(file, content);
  return {
      {"path", path_text(file)}, {"size", size_of(file)}, {"lines", split_lines(content).size()}};
}

Json append_file(std::string_view path, std::string_view content) {
  require_utf8(content);
  const fs::path file = resolve_file(path, "");
  if (!is_taken(file)) return write_file(path, content);
  const Descriptor handle = open_file(file, O_WRONLY | O_APPEND | O_NOCTTY);
  struct stat before{};
  if (::fstat(handle.get(), &before) != 0) throw_errno(file.native());
  ScopeExit take_back([&] { (void)::ftruncate(handle.get(), before.st_size); });
  write_all(handle.get(), content, file.native());
  take_back.dismiss();
  return {{"path", path_text(file)}, {"size", size_of(file)}};
}

Json edit_file(std::string_view path, std::span<const Json> edits) {
  const fs::path file = resolve_file(path, FILE_NOT_FOUND);
  const std::string old_text = read_text(file);

  std::string text = old_text;
  std::size_t changes = 0;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    changes += apply_edit(Arguments(edits[i], "edits[" + std::to_string(i) + "]"), text);
  }
  require_utf8(text);
  replace_file(file, text);

  const std::string name = path_text(file.filename());
  Json result = {{"path", path_text(file)},
                 {"changes", changes},
                 {"diff", unified_diff(old_text, text, "a/" + name, "b/" + name)}};
  workers::fit_result(result, {"diff"});  // Asked again, the caller would edit the file twice.
  return result;
}

Json diff_files(std::string_view file_a, std::string_view file_b) {
  const fs::path a = resolve_file(file_a, FILE_NOT_FOUND);
  const fs::path b = resolve_file(file_b, FILE_NOT_FOUND);

  const std::string old_text = decode_text(read_bytes(a));
  const std::string new_text = decode_text(read_bytes(b));
  return {{"diff", unified_diff(old_text, new_text, path_text(a), path_text(b))}};
}

}  // namespace tavrel::quilden
