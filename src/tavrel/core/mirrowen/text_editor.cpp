#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "tavrel/base/arguments.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/files.h"
#include "tavrel/base/numbers.h"
#include "tavrel/base/text.h"
#include "tavrel/base/unicode.h"
#include "tavrel/core/mirrowen/tools.h"

namespace tavrel::mirrowen {
namespace {

constexpr std::size_t QUOTED_CHARS = 100;
constexpr int END_OF_FILE = -1;

struct Edit {
  Arguments input;
  std::string name;  ///< The path as the model wrote it, for messages.
  fs::path path;
};

/// A fraction is refused, not dropped: it names no line.
int line_number(const Json& value, std::string_view name) {
  if (!value.is_number_integer()) throw_wrong_kind(name, "an integer", value);
  return read_as<int>(value, name);
}

/// Opening a pipe can wait for ever, and reading a device need never end.
const fs::path& ordinary_path(const Edit& edit) {
  if (fs::is_other(edit.path)) throw ValueError("Not a regular file: " + edit.name);
  return edit.path;
}

/// A file's text with its line ends as they are, and the file that it was read from, which an edit
/// of the text may replace.
struct Read {
  std::string text;
  Original original;
};

/// Throws `ValueError` unless the text is UTF-8.
Read read_as_written(const fs::path& path) {
  const Descriptor file = open_regular(path, O_RDONLY);
  Read read{.text = read_bytes(file, path.native()), .original = Original::of(file, path.native())};
  require_utf8(read.text);
  return read;
}

/// The end of the file's first line, which new lines take, so that a CR LF file stays one.
std::string_view line_end_of(std::string_view text) {
  const std::size_t end = text.find_first_of("\r\n");
  if (end == std::string_view::npos) return "\n";
  return text.substr(end).starts_with("\r\n") ? "\r\n" : text.substr(end, 1);
}

/// The model's text, whose lines end in line feeds, with the file's own line ends.
std::string with_line_ends(std::string text, std::string_view line_end) {
  if (line_end == "\n") return text;
  return replace_all(normalize_newlines(std::move(text)), "\n", line_end);
}

/// Where the byte at `offset` in the text that the model sees, with line feeds alone, lies in the
/// file's own `text`.
std::size_t offset_in(std::string_view text, std::size_t offset) {
  std::size_t at = 0;
  for (; offset > 0; --offset) at += text.substr(at).starts_with("\r\n") ? 2 : 1;
  return at;
}

ActionResult view(const Edit& edit) {
  const std::string content = read_text(ordinary_path(edit));
  const auto lines = split_lines(content);
  std::string header = fmt::format("Contents of {}:\n", edit.name);
  std::size_t begin = 0;
  std::size_t end = lines.size();

  const Json& range = member(edit.input.json(), "view_range");
  if (is_truthy(range) && require_array(range, "view_range").size() == 2) {
    const std::int64_t first = line_number(range[0], "view_range[0]");
    const std::int64_t last = line_number(range[1], "view_range[1]");
    begin = slice_index(first - 1, lines.size());
    if (last != END_OF_FILE) end = slice_index(last, lines.size());
    header =
        fmt::format("Lines {}-{} of {}:\n", value_text(range[0]), value_text(range[1]), edit.name);
  }

  std::vector<std::string> rows;
  for (std::size_t i = begin; i < end; ++i)
    rows.push_back(fmt::format("{:4} | {}", i + 1, lines[i]));
  return ActionResult::text(header + join(rows, "\n"));
}

ActionResult create(const Edit& edit) {
  const auto content = edit.input.get<std::string>("file_text", "");
  require_utf8(content);
  if (edit.path.has_parent_path()) fs::create_directories(edit.path.parent_path());
  replace_file(ordinary_path(edit), content);
  return ActionResult::text("Created " + edit.name);
}

/// Lines that the edit leaves alone keep their ends, and those that it writes take the file's own.
ActionResult str_replace(const Edit& edit) {
  auto [content, original] = read_as_written(ordinary_path(edit));
  const auto old_text = edit.input.get<std::string>("old_str", "");
  const std::size_t position = normalize_newlines(content).find(old_text);
  if (position == std::string::npos) {
    return ActionResult::error(
        fmt::format("String not found in {}: {}", edit.name, first_chars(old_text, QUOTED_CHARS)));
  }
  const std::size_t begin = offset_in(content, position);
  const std::size_t end =
      begin + offset_in(std::string_view(content).substr(begin), old_text.size());
  content.replace(begin, end - begin,
                  with_line_ends(edit.input.get<std::string>("new_str", ""), line_end_of(content)));
  require_utf8(content);
  replace_file(edit.path, content, original);
  return ActionResult::text("Replaced text in " + edit.name);
}

ActionResult insert(const Edit& edit) {
  const auto [content, original] = read_as_written(ordinary_path(edit));
  const auto after = edit.input.get<Json>("insert_line", 0);
  const std::string_view line_end = line_end_of(content);
  std::string new_line =
      with_line_ends(edit.input.get<std::string>("new_str", ""), line_end).append(line_end);

  auto lines = split_lines(content, LineEnds::KEEP);
  const std::size_t index = slice_index(line_number(after, "insert_line"), lines.size());
  const bool follows_open_line =
      index > 0 && split_lines(lines[index - 1]).front() == lines[index - 1];
  if (follows_open_line) new_line.insert(0, line_end);
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(index), new_line);

  const std::string text = join(lines, "");
  require_utf8(text);
  replace_file(edit.path, text, original);
  return ActionResult::text(
      fmt::format("Inserted text at line {} in {}", value_text(after), edit.name));
}

ActionResult undo_edit(const Edit& /*edit*/) {
  return ActionResult::text("Undo not supported yet");
}

struct EditorCommand {
  std::string_view name;
  ActionResult (*run)(const Edit&);
  bool needs_file = false;
};

constexpr auto COMMANDS = std::to_array<EditorCommand>({
    {.name = "view", .run = view, .needs_file = true},
    {.name = "create", .run = create},
    {.name = "str_replace", .run = str_replace, .needs_file = true},
    {.name = "insert", .run = insert, .needs_file = true},
    {.name = "undo_edit", .run = undo_edit},
});

ActionResult dispatch(const Arguments& input) {
  const auto path = input.get<std::string>("path");
  const Edit edit{.input = input, .name = path, .path = expand_home(path)};

  const std::string name = value_text(input.get<Json>("command", ""));
  const auto* command = std::ranges::find(COMMANDS, name, &EditorCommand::name);
  if (command == COMMANDS.end()) {
    return ActionResult::error(
        with_valid_names("Unknown editor command: " + name, name, COMMANDS, &EditorCommand::name));
  }
  if (command->needs_file && !fs::exists(edit.path)) {
    return ActionResult::error("File not found: " + path);
  }
  return command->run(edit);
}

}  // namespace

ActionResult execute_text_editor(const Json& input) {
  if (!is_truthy(member(input, "path"))) return ActionResult::error("No path provided");
  try {
    return dispatch(Arguments(input));
  } catch (const std::exception& error) {
    return ActionResult::error(fmt::format("Editor error: {}", error_text(error)));
  }
}

}  // namespace tavrel::mirrowen
