/*
 * Sends Python sources to the `tessik` worker as JSON actions and checks its replies against fixed
 * expectations or against a Python script that analyses the same file. Single questions go through
 * `ask`, and `result_for` first writes the source to `module.py`, so each call replaces the file
 * of the one before. The last two tests gather many commands for one `replies_of` call and match
 * replies to commands by index. Fixtures have relative names, so the tests rely on a working
 * directory that the worker also reaches as `~`.
 */
#include <sys/stat.h>

#include "support/scratch.h"
#include "workers/python_workers.h"

namespace tavrel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Both parameters are `Json` rather than strings so that a test can send a null path or one with a
// lone surrogate.
Json ask(const Json& action, const Json& path) {
  return reply_of("tessik", {{"action", action}, {"path", path}});
}

Json result_for(const std::string& action, std::string_view source) {
  put_file("module.py", source);
  const Json reply = ask(action, "~/module.py");
  EXPECT_TRUE(succeeded(reply)) << error_of(reply);
  return member(reply, "result");
}

std::string repeated(std::string_view text, std::size_t count) {
  return join(std::vector(count, text), "");
}

// The loop runs over the keys of the script's output, so a key that only the worker gives is not
// compared. A failed `ASSERT` leaves just this helper, and a caller's loop goes on to its next
// file.
void expect_agreement_with_ast(const fs::path& file) {
  const ProcessResult oracle =
      run(system_runner().run({.argv = {TAVREL_PYTHON_EXECUTABLE, AST_ORACLE, file}}, 120s));
  ASSERT_TRUE(oracle.ok()) << oracle.errors;
  const Json expected = parse_json(oracle.output);
  const Json analysis = member(ask("analyze", file), "result");
  // Guards against agreement over nothing, as when both sides find no functions.
  ASSERT_FALSE(expected.at("functions").empty());
  for (const auto& part : expected.items()) {
    EXPECT_EQ(member(analysis, part.key()), part.value()) << part.key() << " of " << file;
  }
}

TEST(Tessik, AgreesWithPythonOnModulesOfTheStandardLibrary) {
  for (const char* module : {"argparse.py", "asyncio/tasks.py", "dataclasses.py", "typing.py",
                             "tomllib/_parser.py", "_pydecimal.py"}) {
    expect_agreement_with_ast(fs::path(PYTHON_STDLIB) / module);
  }
}

TEST(Tessik, AgreesWithPythonOnAwkwardCode) {
  expect_agreement_with_ast(put_file("awkward.py", R"py(
import os.path as p, sys
from . import *
from ..deep import a as b
@first
@retry(why="süß",
       times=[n for n in range(3) if n])
async def größe(only, /, é: "ü", b: list[
        int] = lambda: x or y, *rest, key, **more) -> dict["ß", int]:
    """
        Déjà\tvu\r\tagain

    \u3000  wide margin
      \ud7ff
    """
    async for _ in make()(): assert a and b and c or {**d, 1: e.f[0]()}
class Outer(Base, module.Mixin[int], metaclass=Meta):
    b"not a docstring"
    x = 1; y: int = 2; a = b = 3; c, d = 4, 5
    if x:
        def hidden(self): f"{call()} no docstring"
    async def run(self):
        def inner(): super().__init__(); B(); a()
    class Inner:
        def run(self): ""; global g
)py" + ("def long():\n    '" + repeated("é", 250) + "'\n")));
}

TEST(Tessik, SummarisesAFile) {
  // Comparing text makes key order and number format count. Of 11 lines, one is blank and two
  // count as comments, the `#!` line and the one inside the docstring, which leaves 8. Only
  // `three` has a branch, so complexity averages (2 + 1 + 1 + 1) / 4 = 1.25, given as 1.2.
  // Top-level functions come before methods, and `top_imports` stops at ten names, which drops
  // `re`.
  EXPECT_EQ(
      dump_line(result_for("summarize", R"py(#!/usr/bin/python3
"""Tools.
    # inside a string"""
from os import a, b, c, d, e, f, g, h, i

import sys, re  # TODO: trim
class A:
    def one(self): pass
    def two(self): pass
def three(): return a or b
def four(): pass
)py")),
      R"({"path": "~/module.py", "total_lines": 11, "code_lines": 8, "comment_lines": 2, )"
      R"("blank_lines": 1, "module_docstring": "Tools.\n# inside a string", )"
      R"("function_count": 4, "class_count": 1, "import_count": 11, "todo_count": 1, )"
      R"("avg_complexity": 1.2, "functions": [{"name": "three", "line": 10}, )"
      R"({"name": "four", "line": 11}, {"name": "one", "line": 8}, {"name": "two", "line": 9}], )"
      R"("classes": [{"name": "A", "line": 7, "methods": 2}], )"
      R"("top_imports": ["os", "os", "os", "os", "os", "os", "os", "os", "os", "sys"]})");

  // With no functions the average has nothing to divide by and must come out as 0.
  const std::string empty = dump_line(result_for("analyze", ""));
  EXPECT_THAT(empty, HasSubstr(R"("avg_complexity": 0, "functions": [], )"));
  EXPECT_THAT(empty, HasSubstr(R"("constants": []}, "call_graph": {}})"));
  // The docstring is cut at 300 characters, not bytes; `é` takes two bytes in UTF-8.
  const Json wordy = result_for("summarize", "'" + repeated("é", 400) + "'");
  EXPECT_EQ(member(wordy, "module_docstring"), repeated("é", 300));
}

// Puts the single results together under the keys of `analyze` and compares the whole, so a key
// that `analyze` gains or loses fails here until the table follows.
TEST(Tessik, EachActionGivesItsPartOfTheFullAnalysis) {
  const std::string source = "import os\nclass A:\n  def f(self): g()  # NOTE x\n";
  Json parts;
  for (const auto& [key, action] :
       std::vector<std::pair<std::string, std::string>>{{"summary", "summarize"},
                                                        {"functions", "find_functions"},
                                                        {"classes", "find_classes"},
                                                        {"imports", "find_imports"},
                                                        {"todos", "find_todos"},
                                                        {"complexity", "complexity"},
                                                        {"symbols", "symbols"},
                                                        {"call_graph", "call_graph"}}) {
    parts[key] = result_for(action, source);
  }
  EXPECT_EQ(result_for("analyze", source), parts);
}

TEST(Tessik, FindsAnnotationComments) {
  EXPECT_EQ(result_for("find_todos",
                       "x = 1  # todo: check the bounds \n# TODOS\n#XXX\n\f\n"
                       "s = '# Bug:: one # FIXME two'\n# NOTEé\n"),
            parse_json(R"([{"line": 1, "type": "TODO", "text": "check the bounds"},
                           {"line": 3, "type": "XXX", "text": ""},
                           {"line": 6, "type": "BUG", "text": "one # FIXME two'"}])"));
}

TEST(Tessik, ListsOnlyTopLevelSymbols) {
  // Unpacked targets (`a, B`), annotated ones (`T`) and names bound inside an `if` or a class are
  // left out. Upper case makes a constant, also beyond ASCII as with `Ä`, while `_` stays a
  // variable.
  EXPECT_EQ(result_for("symbols",
                       "X1 = größe = _ = Ä = 1\na, B = 1, 2\nT: int = 3\nif a: HIDDEN = 4\n"
                       "class C: LIMIT = 3\nasync def f(): pass\n"),
            parse_json(R"({"functions": [{"name": "f", "line": 6}],
                           "classes": [{"name": "C", "line": 5}],
                           "variables": [{"name": "größe", "line": 1}, {"name": "_", "line": 1}],
                           "constants": [{"name": "X1", "line": 1}, {"name": "Ä", "line": 1}]})"));
}

TEST(Tessik, DumpsTheStartOfTheTree) {
  EXPECT_EQ(result_for("parse_ast", "pass"),
            Json({{"ast", "Module(\n  body=[\n    Pass()],\n  type_ignores=[])"}}));
  // The dump of 200 assignments is far longer than the limit, which is 5000 characters whatever
  // their size in bytes.
  const Json large = result_for("parse_ast", repeated("é = 1\n", 200));
  EXPECT_EQ(char_count(value_text(member(large, "ast"))), 5000);
}

TEST(Tessik, IsUnmovedByAByteOrderMarkLineEndsAndBadBytes) {
  const Json plain = result_for("analyze", "def f(a: list[\n int]): pass\n# \uFFFD\n");
  // Mixes `\r\n` with a lone `\r`, and the stray byte must read as U+FFFD. Equality with the plain
  // form covers line numbers and counts too.
  EXPECT_EQ(result_for("analyze", "\uFEFFdef f(a: list[\r\n int]): pass\r# \xFF\r\n"), plain);
}

TEST(Tessik, ReportsTheFileBeforeTheAction) {
  put_file("good.py", "");
  put_file("bad.py", "\n\ndef f(:\n");
  // Both the action and the path are wrong here, and the error must name the file.
  EXPECT_EQ(ask("nonsense", "~/missing.py"), failure("File not found: ~/missing.py"));
  EXPECT_EQ(ask("analyze", "bad.py"), failure("Syntax error at line 3: invalid syntax"));
  // Needs a file that exists and parses, so that only the action, which is case-sensitive, can be
  // at fault.
  EXPECT_THAT(error_of(ask("ANALYZE", "good.py")),
              StartsWith("Unknown action: ANALYZE; valid: analyze, parse_ast, "));
  EXPECT_THAT(error_of(ask("analyze", nullptr)), StartsWith("'path' must be a text"));
}

TEST(Tessik, ReadsAFileByTheNameThatAListingGivesIt) {
  put_file("m\xe9.py", "def f(): pass\n");
  // Python's `surrogateescape` turns the undecodable byte 0xE9 into U+DCE9, and the worker has to
  // map it back to open the file.
  const Json reply = ask("find_functions", parse_json(R"("m\udce9.py")"));
  ASSERT_TRUE(succeeded(reply)) << error_of(reply);
  EXPECT_EQ(member(reply, "result").at(0).at("name"), "f");
}

TEST(Tessik, RefusesWhatIsNoRegularFileAtOnce) {
  // Opening a pipe that has no writer blocks, and reading `/dev/zero` never ends, so the worker
  // must check the kind of file before it opens or reads one.
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  fs::create_symlink("/dev/zero", "device");
  std::vector<Json> commands;
  for (const char* path : {"", "pipe", "/dev/zero", "device"}) {
    for (const char* action :
         {"analyze", "parse_ast", "find_functions", "find_classes", "find_imports", "find_todos",
          "complexity", "symbols", "call_graph", "summarize", "nonsense"}) {
      commands.push_back({{"action", action}, {"path", path}});
    }
  }
  const std::vector<Json> replies = replies_of("tessik", commands);
  for (std::size_t i = 0; i < commands.size(); ++i) {
    // The message repeats the path as it was sent: `device`, not the target of the link.
    EXPECT_EQ(replies[i], failure("Not a file: " + value_text(commands[i]["path"])))
        << dump_line(commands[i]);
  }
}

TEST(Tessik, AnswersForSourceThatStrainsTheStack) {
  std::vector<Json> commands;
  // Long chains of operators, calls and `elif` branches become deeply nested trees. Only the first
  // source, with 2,500 additions, has to be analysed; for the larger ones an error with a text
  // will do.
  for (const std::string& source :
       {"x = 1" + repeated("+1", 2'500), "x = 1" + repeated("+1", 200'000),
        "x = " + repeated("-", 100'000) + "1", "x = a" + repeated(".b()", 100'000),
        "if a: pass\n" + repeated("elif a: pass\n", 10'000), repeated("[", 10'000)}) {
    // All files must still exist when the batch runs, so each needs its own name. Two commands per
    // source make them `0.py`, `2.py`, `4.py` and so on.
    const fs::path file = put_file(std::to_string(commands.size()) + ".py", source);
    commands.push_back({{"action", "analyze"}, {"path", file}});
    commands.push_back({{"action", "parse_ast"}, {"path", file}});
  }
  const fs::path plain = put_file("plain.py", "def f():\n    return 1\n");
  commands.push_back({{"action", "find_functions"}, {"path", plain}});
  const std::vector<Json> replies = replies_of("tessik", commands);
  EXPECT_TRUE(succeeded(replies.front()));
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const Json& reply = replies[i];
    if (succeeded(reply)) {
      EXPECT_FALSE(member(reply, "result").is_null()) << dump_line(commands[i]);
    } else {
      const Json& error = member(reply, "error");
      EXPECT_TRUE(error.is_string() && error != "") << dump_line(commands[i]);
    }
  }
  // What went before leaves no trace.
  EXPECT_TRUE(succeeded(replies.back()));
  // The same command sent by itself gives the reply to compare with.
  EXPECT_EQ(replies.back(), reply_of("tessik", commands.back()));
}

}  // namespace
}  // namespace tavrel::test
