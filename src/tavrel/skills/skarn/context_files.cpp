#include <fmt/format.h>

#include "tavrel/base/errors.h"
#include "tavrel/base/files.h"
#include "tavrel/base/numbers.h"
#include "tavrel/base/regex.h"
#include "tavrel/base/text.h"
#include "tavrel/base/unicode.h"
#include "tavrel/skills/skarn/context.h"
#include "tavrel/skills/skarn/word_document.h"

namespace tavrel::skarn {
namespace {

constexpr std::size_t LOGGED_COMMAND_CHARS = 50;

std::string document_name(std::string_view title, std::string_view format) {
  static const Regex UNSAFE(R"([^\p{L}\p{N} _-])");
  std::string name;
  std::size_t position = 0;
  while (const auto match = UNSAFE.search(title, position)) {
    name.append(title.substr(position, match->begin - position)).push_back('_');
    position = match->end;
  }
  return fmt::format("{}{}.{}", name, title.substr(position), format);
}

std::string plain_layout(std::string_view title, std::string_view content) {
  return fmt::format("{}\n{}\n\n{}", title, std::string(char_count(title), '='), content);
}

}  // namespace

fs::path TavrelContext::write_file(std::string_view path, std::string_view content) {
  fs::path file = _output_dir / to_path(path);
  fs::create_directories(file.parent_path());
  replace_file(file, content);
  log(fmt::format("Wrote file: {} ({} chars)", path_text(file), char_count(content)));
  return file;
}

std::string TavrelContext::read_file(std::string_view path) const {
  return normalize_newlines(read_bytes(_output_dir / to_path(path)));
}

fs::path TavrelContext::create_document(std::string_view title, std::string_view content,
                                        std::string_view format, std::string_view filename) {
  fs::path file = _output_dir / to_path(filename.empty() ? document_name(title, format) : filename);
  if (format == "md") {
    replace_file(file, fmt::format("# {}\n\n{}", title, content));
  } else if (format != "docx") {
    replace_file(file, plain_layout(title, content));
  } else if (const auto document = word_document(title, content)) {
    replace_file(file, *document);
  } else {
    file.replace_filename(replace_all(file.filename().string(), ".docx", ".txt"));
    replace_file(file, plain_layout(title, content));
  }
  log("Created document: " + path_text(file));
  return file;
}

Async<std::string> TavrelContext::shell(std::string command, Seconds timeout) {
  try {
    ProcessResult result = co_await _runner->run(shell_command(command), timeout);
    std::string output = decode_lossy(std::move(result.output));
    if (!result.errors.empty()) output += "\n" + decode_lossy(std::move(result.errors));
    log(fmt::format("Shell: {}... → {} chars", first_chars(command, LOGGED_COMMAND_CHARS),
                    char_count(output)));
    co_return std::string(trim(output));
  } catch (const TimeoutError&) {
    co_return fmt::format("[TIMEOUT] Command timed out after {}s", float_text(timeout.count()));
  } catch (const std::exception& error) {
    co_return fmt::format("[ERROR] {}", error_text(error));
  }
}

}  // namespace tavrel::skarn
