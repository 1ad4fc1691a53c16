#include <sys/stat.h>

#include "support/expect.h"
#include "support/scratch.h"
#include "tavrel/base/files.h"
#include "tavrel/core/mirrowen/tools.h"

namespace tavrel::mirrowen {
namespace {

using namespace test;
using testing::StartsWith;

/// An error's text is marked with a leading "!".
std::string shown(const ActionResult& result) {
  return (result.type == ActionResult::Type::ERROR ? "!" : "") + result.content;
}

std::string bash(const Json& command, ProcessRunner& runner = system_runner()) {
  return shown(run(execute_bash({{"command", command}}, runner)));
}

/// Works on the file "f" unless `members` name another path.
std::string edit(const std::string& members) {
  Json input = {{"path", "f"}};
  input.update(parse_json("{" + members + "}"));
  return shown(execute_text_editor(input));
}

TEST(ShellTool, ReportsOutputErrorsAndExitCode) {
  const fs::path elsewhere = make_temp_dir("elsewhere");
  fs::current_path(elsewhere);
  const std::vector<std::pair<Json, std::string>> cases{
      {"true", "(no output)"},
      {"echo out; echo err >&2; exit 3", "out\n\nSTDERR:\nerr\n\n(exit code: 3)"},
      {"kill -9 $$", "\n(exit code: -9)"},
      {R"(printf 'a\r\nb\r')", "a\nb\n"},
      {R"(printf 'a\377'; printf '\300b' >&2)", "a\uFFFD\nSTDERR:\n\uFFFDb"},
      {"pwd", fs::canonical(home_dir()).string() + "\n"},
      {"cd . && pwd", fs::canonical(elsewhere).string() + "\n"},
      {"", "!No command provided"},
      {nullptr, "!No command provided"},
  };
  for (const auto& [command, expected] : cases) EXPECT_EQ(bash(command), expected) << command;

  for (const Json& command : parse_json(R"([["ls"], "echo a\u0000b"])")) {
    EXPECT_THAT(bash(command), StartsWith("!Command failed: ")) << command;
  }
}

TEST(ShellTool, GivesUpAfterThirtySeconds) {
  struct HastyRunner final : ProcessRunner {
    [[nodiscard]] std::optional<fs::path> find(std::string_view /*name*/) const override {
      return std::nullopt;
    }
    Async<ProcessResult> _run(Command command, Seconds timeout, std::string input) override {
      EXPECT_EQ(timeout, 30s);
      return system_runner().run(std::move(command), 20ms, std::move(input));
    }
  } runner;
  EXPECT_EQ(bash("echo early; sleep 600", runner), "!Command timed out after 30 seconds");
}

TEST(EditorTool, ViewsAFileOrARangeOfIt) {
  put_file("f", "a\r\nb\nc\n");
  const std::vector<std::pair<std::string, std::string>> cases{
      {"null", "Contents of f:\n   1 | a\n   2 | b\n   3 | c"},
      {"[2]", "Contents of f:\n   1 | a\n   2 | b\n   3 | c"},
      {"[1, 2]", "Lines 1-2 of f:\n   1 | a\n   2 | b"},
      {"[2, -1]", "Lines 2--1 of f:\n   2 | b\n   3 | c"},
      {"[0, 99]", "Lines 0-99 of f:\n   3 | c"},
      {"[3, 1]", "Lines 3-1 of f:\n"},
  };
  for (const auto& [range, listing] : cases) {
    EXPECT_EQ(edit(R"("command": "view", "view_range": )" + range), listing);
  }
}

TEST(EditorTool, CreatesAndReplaces) {
  EXPECT_EQ(edit(R"("command": "create", "path": "~/new/f")"), "Created ~/new/f");
  EXPECT_EQ(read_bytes(home_dir() / "new/f"), "");

  EXPECT_EQ(edit(R"("command": "create", "file_text": "é x x")"), "Created f");
  EXPECT_EQ(edit(R"("command": "str_replace", "old_str": "x", "new_str": "yy")"),
            "Replaced text in f");
  EXPECT_EQ(read_bytes("f"), "é yy x");
  EXPECT_EQ(edit(R"("command": "undo_edit")"), "Undo not supported yet");
}

TEST(EditorTool, AnEditKeepsTheLineEndsOfTheFile) {
  struct Case {
    std::string before;
    std::string members;
    std::string after;
  };
  const std::vector<Case> cases{
      {.before = "a\r\nb\r\nc\r\n",
       .members = R"("old_str": "b\n", "new_str": "B\n\nB2\n")",
       .after = "a\r\nB\r\n\r\nB2\r\nc\r\n"},
      {.before = "a\r\nb\nc\r\n",
       .members = R"("old_str": "a\nb", "new_str": "x\r\ny")",
       .after = "x\r\ny\nc\r\n"},
      {.before = "a\nb\r\n",
       .members = R"("old_str": "b", "new_str": "1\r\n2")",
       .after = "a\n1\r\n2\r\n"},
      {.before = "a\rb\r", .members = R"("old_str": "a\nb", "new_str": "c\nd")", .after = "c\rd\r"},
      {.before = "é\r\nx", .members = R"("old_str": "x", "new_str": "y\n")", .after = "é\r\ny\r\n"},
  };
  for (const auto& [before, members, after] : cases) {
    put_file("f", before);
    EXPECT_EQ(edit(R"("command": "str_replace", )" + members), "Replaced text in f");
    EXPECT_EQ(read_bytes("f"), after) << members;
  }
}

TEST(EditorTool, InsertsOnALineOfItsOwn) {
  struct Case {
    std::string before;
    std::string line;
    std::string after;
  };
  const std::vector<Case> cases{
      {.before = "a\nb\n", .line = "0", .after = "X\na\nb\n"},
      {.before = "a\nb\n", .line = "1", .after = "a\nX\nb\n"},
      {.before = "a\nb\n", .line = "9", .after = "a\nb\nX\n"},
      {.before = "a\nb\n", .line = "-1", .after = "a\nX\nb\n"},
      {.before = "a\nb", .line = "2", .after = "a\nb\nX\n"},
      {.before = "a\nb", .line = "1", .after = "a\nX\nb"},
      {.before = "", .line = "1", .after = "X\n"},
      {.before = "a\r\nb\nc", .line = "1", .after = "a\r\nX\r\nb\nc"},
      {.before = "a\r\nb", .line = "2", .after = "a\r\nb\r\nX\r\n"},
      {.before = "a\rb\r", .line = "1", .after = "a\rX\rb\r"},
  };
  for (const auto& [before, line, after] : cases) {
    put_file("f", before);
    EXPECT_EQ(edit(R"("command": "insert", "new_str": "X", "insert_line": )" + line),
              "Inserted text at line " + line + " in f");
    EXPECT_EQ(read_bytes("f"), after) << before << " at " << line;
  }
}

TEST(EditorTool, AFailureIsAResultAndChangesNothing) {
  put_file("f", "text");
  put_file("binary", "\xff");
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"("command": "undo_edit", "path": "")", "!No path provided"},
      {R"("command": "delete")",
       "!Unknown editor command: delete; valid: view, create, str_replace, insert, undo_edit"},
      {R"("command": "veiw")", "!Unknown editor command: veiw; did you mean 'view'?"},
      {R"("command": "insert", "path": "~/none")", "!File not found: ~/none"},
      {R"("command": "str_replace", "old_str": "TEXT")", "!String not found in f: TEXT"},
      {R"("command": "str_replace", "old_str": "text", "new_str": null)", "!Editor error: "},
      {R"("command": "create", "file_text": 5)", "!Editor error: "},
      {R"("command": "create", "path": "f\u0000.txt")", "!Editor error: "},
      {R"("command": "insert", "insert_line": 0.5)", "!Editor error: "},
      {R"("command": "insert", "path": "binary")", "!Editor error: "},
      {R"("command": "view", "view_range": [1, "2"])", "!Editor error: "},
      {R"("command": "view", "path": ".")", "!Editor error: "},
      {R"("command": "view", "path": "pipe")", "!Editor error: Not a regular file: pipe"},
      {R"("command": "create", "path": "pipe")", "!Editor error: Not a regular file: pipe"},
      {R"("command": "insert", "path": "/dev/null")", "!Editor error: Not a regular file: "},
      {R"("command": "create", "path": "made/f", "file_text": "a\udcff")",
       "!Editor error: Not valid UTF-8"},
  };
  for (const auto& [input, error] : cases) EXPECT_THAT(edit(input), StartsWith(error)) << input;
  EXPECT_EQ(read_bytes("f"), "text");
  EXPECT_EQ(read_bytes("binary"), "\xff");
  EXPECT_FALSE(fs::exists("made"));
}

}  // namespace
}  // namespace tavrel::mirrowen
