#include "tavrel/workers/quilden/content.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tavrel/base/arguments.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/fields.h"
#include "tavrel/base/files.h"
#include "tavrel/base/numbers.h"
#include "tavrel/base/scope_exit.h"
#include "tavrel/base/text.h"
#include "tavrel/base/unicode.h"
#include "tavrel/workers/quilden/line_stream.h"
#include "tavrel/workers/quilden/resolve.h"
#include "tavrel/workers/quilden/unified_diff.h"
#include "tavrel/workers/serve.h"

namespace tavrel::quilden {
namespace {

constexpr std::string_view FILE_NOT_FOUND = "File not found";
constexpr std::size_t MOST_QUOTED_CHARS = 100;

/// The size of what was opened, whatever the name stands for by now.
std::uintmax_t size_of(const Descriptor& file, const fs::path& path) {
  struct stat status{};
  if (::fstat(file.get(), &status) != 0) throw_errno(path.native());
  return static_cast<std::uintmax_t>(status.st_size);
}

/// A diff holds both texts and their lines, so it refuses files larger than this.
constexpr std::uintmax_t MOST_COMPARED_BYTES = std::uintmax_t{32} << 20U;

/// The lines of the open file from the `first`, counted from 0, up to the `stop` (or to the end
/// when there is none), with their ends, and the number of lines of the whole file. Only the
/// selected lines are held.
std::pair<std::string, std::size_t> lines_of(const Descriptor& file, const fs::path& path,
                                             std::size_t first, std::optional<std::size_t> stop) {
  if (::lseek(file.get(), 0, SEEK_SET) != 0) throw_errno(path.native());
  std::string content;
  std::size_t total = 0;
  std::string buffer;
  LineStream stream(file.get(), path.native(), buffer);
  while (const auto stretch = stream.next()) {
    const std::size_t lines = count_lines(stretch->bytes);
    const bool selected = total + lines > first && (!stop || total < *stop);
    if (selected && stretch->cut && (!stop || total + lines <= *stop)) {
      throw ValueError(fmt::format("Line {} of {} is longer than {} bytes, too long to read",
                                   total + lines, path_text(path), LineStream::LONGEST_LINE));
    }
    if (!selected) {
      total += lines;
      continue;
    }
    const std::string text = decode_text(std::string(stretch->bytes));
    for (const std::string_view line : split_lines(text, LineEnds::KEEP)) {
      if (total >= first && (!stop || total < *stop)) content += line;
      ++total;
    }
  }
  return {std::move(content), total};
}

/// Lines count from 1, both bounds are inclusive, 0 is no bound, and a negative `end_line` leaves
/// out that many lines at the end.
std::pair<std::string, std::size_t> select_lines(const Descriptor& file, const fs::path& path,
                                                 std::int64_t start_line, std::int64_t end_line) {
  const std::size_t first = static_cast<std::size_t>(std::max<std::int64_t>(start_line, 1) - 1);
  if (end_line >= 0) {
    return lines_of(
        file, path, first,
        end_line == 0 ? std::nullopt : std::optional(static_cast<std::size_t>(end_line)));
  }
  // Where the range stops depends on the number of lines, so they are counted first.
  const std::size_t total = lines_of(file, path, 0, 0).second;
  return lines_of(file, path, first, slice_index(end_line, total));
}

/// The text of a file that a diff compares, named as the caller gave it in a refusal.
std::string compared_text(const OpenedFile& opened, std::string_view given) {
  const std::uintmax_t size = size_of(opened.file, opened.path);
  if (size > MOST_COMPARED_BYTES) {
    throw ValueError(
        fmt::format("Too large to compare: {} has {} bytes, and a diff takes at most {}", given,
                    size, MOST_COMPARED_BYTES));
  }
  return decode_text(read_bytes(opened.file, opened.path.native()));
}

/// One item of an edit's list. Its texts are judged only when used: an item whose `find` is empty
/// is passed over, whatever it would replace it with.
struct Edit {
  Json find = "";
  Json replace = "";
  bool all = false;
};

constexpr RecordFields EDIT_FIELDS{
    RecordRules{.name = "edit"},
    field("find", &Edit::find).needed(),
    field("replace", &Edit::replace),
    field("all", &Edit::all),
};

/// Returns the number of replacements made. `path` is where the item stands in the command.
std::size_t apply_edit(const Json& item, const std::string& path, std::string& text) {
  const Edit edit = EDIT_FIELDS.read(item, path);
  if (!is_truthy(edit.find)) return 0;
  const auto find = read_as<std::string>(edit.find, key_path(path, "find"));
  const std::size_t at = text.find(find);
  if (at == std::string::npos) {
    throw ValueError("Text not found in file: " +
                     quoted_text(first_chars(find, MOST_QUOTED_CHARS)));
  }

  const auto replace = read_as<std::string>(edit.replace, key_path(path, "replace"));
  if (!edit.all) {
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
  const auto [file, handle] = open_resolved(path, FILE_NOT_FOUND);

  auto [content, total] = [&] {
    if (start_line.value_or(0) > 0 || end_line.value_or(0) != 0) {
      return select_lines(handle, file, start_line.value_or(0), end_line.value_or(0));
    }
    std::string text = decode_text(read_bytes(handle, file.native()));
    const std::size_t lines = split_lines(text).size();
    return std::pair(std::move(text), lines);
  }();
  return {{"content", std::move(content)},
          {"total_lines", total},
          {"path", path_text(file)},
          {"size", size_of(handle, file)}};
}

Json write_file(std::string_view path, std::string_view content, bool create_dirs) {
  require_utf8(content);  // A lone surrogate, which JSON can hold, is no text of a file.
  const fs::path file = resolve(path);
  require_directory_if_slashed(path, file);
  if (create_dirs) fs::create_directories(file.parent_path());
  naming(path, [&] { replace_file(file, content); });
  // What was written is the whole file: the name may stand for another one by now.
  return {
      {"path", path_text(file)}, {"size", content.size()}, {"lines", split_lines(content).size()}};
}

Json append_file(std::string_view path, std::string_view content) {
  require_utf8(content);
  const fs::path file = resolve(path);
  require_directory_if_slashed(path, file);
  if (!is_taken(file)) return write_file(path, content);
  const Descriptor handle = naming(path, [&] { return open_regular(file, O_WRONLY | O_APPEND); });
  // The space is reserved first, so that what can fail fails before a byte is written, and the
  // text goes in one pass of writes: a kill during that pass is all that leaves part of it.
  const auto before = static_cast<off_t>(size_of(handle, file));
  ScopeExit take_back([&] { (void)::ftruncate(handle.get(), before); });
  if (!content.empty() &&
      ::fallocate(handle.get(), FALLOC_FL_KEEP_SIZE, before, static_cast<off_t>(content.size())) !=
          0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    throw_errno(file.native());
  }
  write_all(handle.get(), content, file.native());
  if (::fsync(handle.get()) != 0) throw_errno(file.native());
  take_back.dismiss();
  return {{"path", path_text(file)}, {"size", size_of(handle, file)}};
}

Json edit_file(std::string_view path, std::span<const Json> edits) {
  const auto [file, handle] = open_resolved(path, FILE_NOT_FOUND);
  const Original original = Original::of(handle, file.native());
  const std::string old_text = read_text(handle, file.native());

  std::string text = old_text;
  std::size_t changes = 0;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    changes += apply_edit(edits[i], fmt::format("command.edits[{}]", i), text);
  }
  require_utf8(text);
  naming(path, [&] { replace_file(file, text, original); });

  const std::string name = path_text(file.filename());
  Json result = {{"path", path_text(file)},
                 {"changes", changes},
                 {"diff", unified_diff(old_text, text, "a/" + name, "b/" + name)}};
  workers::fit_result(result, {"diff"});  // Asked again, the caller would edit the file twice.
  return result;
}

Json diff_files(std::string_view file_a, std::string_view file_b) {
  const OpenedFile a = open_resolved(file_a, FILE_NOT_FOUND);
  const OpenedFile b = open_resolved(file_b, FILE_NOT_FOUND);

  const std::string old_text = compared_text(a, file_a);
  const std::string new_text = compared_text(b, file_b);
  return {{"diff", unified_diff(old_text, new_text, path_text(a.path), path_text(b.path))}};
}

}  // namespace tavrel::quilden
