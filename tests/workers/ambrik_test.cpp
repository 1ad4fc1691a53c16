/*
 * Runs Python code through the ambrik worker and checks the JSON replies. The helpers build a
 * command, write its source to tool.py where it needs a file, and pass it on; expected replies are
 * built whole, with `ran` or `failure`, so a comparison also covers both output streams. A single
 * command gets a process of its own, while the tests that send a list share one process and show
 * what outlives a command. Paths are relative in some commands and start with ~ in others, so the
 * current directory has to be the home directory.
 */
#include <sys/stat.h>

#include "support/scratch.h"
#include "tavrel/base/channel.h"
#include "tavrel/base/files.h"
#include "tavrel/base/text.h"
#include "workers/python_workers.h"

namespace tavrel::test {
namespace {

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

Json ask(const Json& command) { return reply_of("ambrik", command); }

Json inline_code(const std::string& code) { return {{"action", "run_inline"}, {"code", code}}; }

Json run_file(const std::string& action, std::string_view source,
              const Json& more = Json::object()) {
  put_file("tool.py", source);
  Json command = {{"action", action}, {"path", "~/tool.py"}};
  command.update(more);
  return ask(command);
}

Json ran(const Json& value, const std::string& output = "", const std::string& errors = "") {
  return success({{"result", {{"output", output}, {"errors", errors}, {"return_value", value}}}});
}

TEST(Ambrik, AScriptsValueIsThatOfMainOrElseResult) {
  const Json args = {{"args", {{"n", 2}}}};
  EXPECT_EQ(run_file("run_script", "def main(given): return given['n'] + args['n']", args), ran(4));
  // The script's own guard calls main, and the worker calls it once more, so é is printed twice.
  // The None it returns becomes null.
  EXPECT_EQ(run_file("run_script", "def main(): print('é')\nif __name__ == '__main__': main()"),
            ran(nullptr, "é\né\n"));
  EXPECT_EQ(run_file("run_script", "main = 3\nresult = [__file__, args]"),
            ran({fs::canonical("tool.py"), Json::object()}));
  fs::create_symlink("tool.py", "link.py");
  EXPECT_EQ(ask({{"action", "run_script"}, {"path", "link.py"}}),
            ran({fs::canonical("tool.py"), Json::object()}));
}

TEST(Ambrik, InlineCodeSeesItsArgumentsAndCallsNoMain) {
  Json command = inline_code(
      "import sys\ndef main(): print('no')\nprint('oh', file=sys.stderr)\n"
      "result = [args, '__file__' in globals()]");
  command["args"] = parse_json(R"({"b": [null, true, -1, 2.5, "é\u0000"], "a": {}})");
  EXPECT_EQ(ask(command), ran({command["args"], false}, "", "oh\n"));
}

TEST(Ambrik, AFunctionGetsKeywordArgumentsInAModuleThatIsNotMain) {
  const char* source = "print(__name__)\ndef main(): return 0\ndef sub(a, b): return a - b";
  EXPECT_EQ(run_file("run_function", source), ran(0, "custom_module\n"));
  EXPECT_EQ(run_file("run_function", source, {{"function", "sub"}, {"args", {{"b", 1}, {"a", 5}}}}),
            ran(4, "custom_module\n"));
}

TEST(Ambrik, AModuleIsAmongTheLoadedOnesOnlyWhileItsTopLevelRuns) {
  // With annotations kept as text, the dataclass decorator looks its module up in sys.modules, so
  // the module has to be listed while its top level runs. The entry is gone when main is called,
  // hence false.
  EXPECT_EQ(run_file("run_function", R"(from __future__ import annotations
import dataclasses, sys
@dataclasses.dataclass
class Point: x: int
def main(): return [Point(1), __name__ in sys.modules])"),
            ran({"Point(x=1)", false}));
}

TEST(Ambrik, AnEditWithinTheSameSecondIsWhatRuns) {
  ASSERT_EQ(run_file("run_function", "def main(): return 1"), ran(1));
  // Both sources have the same length, and the second gets the time of the first. Python's
  // bytecode cache goes by time and size, so a cached main would still return 1.
  const auto first_written = fs::last_write_time("tool.py");
  fs::last_write_time(put_file("tool.py", "def main(): return 2"), first_written);
  EXPECT_EQ(ask({{"action", "run_function"}, {"path", "tool.py"}}), ran(2));
}

TEST(Ambrik, SkipsAByteOrderMark) {
  for (const char* action : {"run_script", "run_function"}) {
    EXPECT_EQ(run_file(action, "\uFEFFdef main():\r\n  return '''a\r\nb'''"), ran("a\nb"))
        << action;
  }
}

TEST(Ambrik, ImportsInstalledPackagesAndNamesItsOwnInterpreter) {
  EXPECT_EQ(ask(inline_code("import docx, ssl, sys\nresult = sys.executable")),
            ran(TAVREL_PYTHON_EXECUTABLE));
}

TEST(Ambrik, SaysWhyNothingWasRun) {
  put_file("tool.txt", "");
  // Serves several cases. size is 3 and zero is 0, and they get different errors: the name whose
  // value is 0 is reported as not found. The names offered instead leave out numbers, the module
  // os and _own.
  put_file("tool.py",
           "import os\nfrom pathlib import Path\nsize, zero = 3, 0\nmain = fetch = _own = len");
  // Opening a pipe waits for a writer and /dev/zero has no end, so a worker that read either would
  // hang instead of answering.
  ASSERT_EQ(::mkfifo("pipe.py", 0600), 0);
  fs::create_symlink("/dev/zero", "device.py");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"action": "run_script", "path": "~/no.py"})", "Script not found: ~/no.py"},
      {R"({"action": "run_function", "path": "no.py"})", "Script not found: no.py"},
      {R"({"action": "run_function", "path": "tool.txt"})", "Cannot load module from: tool.txt"},
      {R"({"action": "run_script"})", "Not a file: "},
      {R"({"action": "run_function"})", "Cannot load module from: "},
      {R"({"action": "run_function", "path": "~"})", "Cannot load module from: ~"},
      {R"({"action": "run_script", "path": "pipe.py"})", "Not a file: pipe.py"},
      {R"({"action": "run_function", "path": "pipe.py"})", "Not a file: pipe.py"},
      {R"({"action": "run_script", "path": "device.py"})", "Not a file: device.py"},
      {R"({"action": "run_script", "path": "/dev/zero"})", "Not a file: /dev/zero"},
      {R"({"action": "run_function", "path": "tool.py", "function": "zero"})",
       "Function 'zero' not found. Available: ['Path', 'fetch', 'main']"},
      {R"({"action": "run_function", "path": "tool.py", "function": "size"})",
       "'size' is not callable"},
      {R"({"action": "run_function", "function": null})",
       "'function_name' must be a text, not null"},
      {R"({"action": "run_inline", "args": []})", "'args' must be an object, not an array"},
      {R"({"action": "validate", "code": 1})", "'code' must be a text, not a number"},
      {R"({"action": 5})",
       "Unknown action: 5; valid: run_script, run_inline, run_function, validate"}};
  for (const auto& [command, error] : cases) {
    EXPECT_EQ(ask(parse_json(command)), failure(error)) << command;
  }
}

TEST(Ambrik, RunsAScriptByTheNameThatPythonListsItUnder) {
  put_file("t\xe9.py", "import os\ndef main(): return os.path.basename(__file__)");
  const Json listed =
      member(ask(inline_code("import os\nresult = os.listdir('.')[0]")), "result")["return_value"];
  EXPECT_EQ(dump_line(listed), R"("t\udce9.py")");
  for (const char* action : {"run_script", "run_function"}) {
    EXPECT_EQ(ask({{"action", action}, {"path", listed}}), ran(listed)) << action;
  }
}

TEST(Ambrik, AnExceptionGivesItsClassMessageAndTraceback) {
  EXPECT_THAT(error_of(run_file("run_function", "def main():\n  raise KeyError('k')")),
              AllOf(StartsWith("KeyError: 'k'\nTraceback (most recent call last):\n"),
                    HasSubstr("tool.py\", line 2, in main"), EndsWith("\nKeyError: 'k'\n")));
  EXPECT_THAT(
      error_of(ask(inline_code("x = ("))),
      AllOf(StartsWith("SyntaxError: "), HasSubstr("\nTraceback"), HasSubstr("\"<inline>\"")));
  EXPECT_THAT(error_of(run_file("run_script", "# \xFF")), StartsWith("UnicodeDecodeError: "));
  EXPECT_THAT(error_of(ask(inline_code("class Odd(Exception): __str__ = None\nraise Odd"))),
              StartsWith("Odd: "));
  EXPECT_THAT(error_of(ask(inline_code("raise ValueError('\\ud800')"))),
              StartsWith("ValueError: \uFFFD\n"));
}

TEST(Ambrik, ConvertsValuesToWhatJsonCanCarry) {
  // What JSON has no form for becomes its Python text, so {2} is "{2}". Keys become text as well,
  // and of two that coincide the later wins: 1 and '1' leave 'b'. Whole numbers stay numbers from
  // -2**63 to 2**64 - 1 and turn into text one step beyond. 10**5000 has 5001 digits, more than
  // Python turns into text by default.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"(1, {2}, b'x', [{None: True}])", R"([1, "{2}", "b'x'", [{"None": true}]])"},
      {"{1: 'a', 'k': 2.0, '1': 'b'}", R"({"1": "b", "k": 2.0})"},
      {"__import__('http').HTTPStatus.OK", "200"},
      {"[-2**63, 2**64 - 1]", "[-9223372036854775808, 18446744073709551615]"},
      {"[-2**63 - 1, 2**64]", R"(["-9223372036854775809", "18446744073709551616"])"},
      {"10**5000", "\"1" + std::string(5000, '0') + '"'},
      {"[float('nan'), 1e999, -1e999]", R"(["nan", "inf", "-inf"])"},
      {R"({'\udc80': 'a\ud800b'})", R"({"\udc80": "a\ud800b"})"}};
  for (const auto& [expression, json] : cases) {
    const Json reply = ask(inline_code("result = " + expression));
    EXPECT_EQ(dump_line(reply), dump_line(ran(parse_json(json)))) << expression;
  }
}

TEST(Ambrik, AValueWithoutABottomIsAFailureAndTheWorkerGoesOn) {
  // The first value contains itself, the second is finite but 100000 lists deep, and the third,
  // with 500 levels, still has to pass. One process takes all three, so the last reply shows that
  // it outlived the failures.
  const auto replies =
      replies_of("ambrik", {inline_code("result = {}; result['a'] = result['b'] = [result]"),
                            inline_code("result = []\nfor _ in range(10**5): result = [result]"),
                            inline_code("result = []\nfor _ in range(499): result = [result]")});
  EXPECT_THAT(error_of(replies[0]), StartsWith("RecursionError: "));
  EXPECT_THAT(error_of(replies[1]), StartsWith("RecursionError: "));
  EXPECT_TRUE(succeeded(replies[2]));
}

TEST(Ambrik, NothingAScriptDoesReachesTheChannel) {
  // The steps go round a mere replacement of sys.stdout: a write to descriptor 1, a child that
  // prints and reads its input, a thread that prints later, and a fork whose child runs on to the
  // end of the code. None may add a reply or swallow the next command.
  const Json meddle = inline_code(R"(
import os, subprocess, sys, threading
os.write(1, b'raw\n')
subprocess.run('echo child; cat', shell=True)
sys.go = threading.Event()
sys.late = threading.Thread(target=lambda: sys.go.wait() and print('late', file=sys.__stdout__))
sys.late.start()
result = sys.stdin.read()
if child := os.fork(): os.waitpid(child, 0)
)");
  // Longer than one read, so that it is still in the pipe while the script runs.
  const Json next =
      inline_code("import sys; sys.go.set(); sys.late.join() #" + std::string(300'000, '-'));
  // The second command releases the thread and waits for it, so the late print comes before the
  // second reply. It reaches the thread through sys, which outlives a command.
  EXPECT_EQ(replies_of("ambrik", {meddle, next}), std::vector({ran(""), ran(nullptr)}));
}

TEST(Ambrik, AnExitRequestEndsTheCodeInEveryRunActionAndTheWorkerGoesOn) {
  const auto exited = [](const char* status, const std::string& output, const char* errors) {
    Json reply = failure(std::string("The script exited with status ") + status);
    reply["result"] = ran(nullptr, output, errors)["result"];
    return reply;
  };
  const Json script = {{"action", "run_script"}, {"path", "tool.py"}};
  const Json function = {{"action", "run_function"}, {"path", "tool.py"}};
  // Here main exits before the outer call can. Under run_function that happens while the module
  // loads, so main is not called again and 'top' appears once.
  put_file("tool.py",
           "import sys\nprint('top')\ndef main():\n    sys.exit(None)\nsys.exit(main())");
  // Python takes a status of None as success and a number as it is; anything else is printed to
  // the error stream and gives 1. True is a number, so it gives 1 and prints nothing.
  const std::vector<Json> commands = {
      script,
      function,
      inline_code("import sys\nprint('a')\nprint('b', file=sys.stderr)\nraise SystemExit(2)"),
      inline_code("import sys\nsys.exit(['list'])"),
      inline_code("raise SystemExit(True)"),
      inline_code("result = 1"),
  };
  EXPECT_EQ(replies_of("ambrik", commands),
            std::vector({ran(nullptr, "top\n"), ran(nullptr, "top\n"), exited("2", "a\n", "b\n"),
                         exited("1", "", "['list']\n"), exited("1", "", ""), ran(1)}));
}

TEST(Ambrik, AnInterruptThatTheCodeRaisesIsReportedLikeAnyOtherException) {
  const auto replies = replies_of(
      "ambrik", {inline_code("print('lost')\nraise KeyboardInterrupt('stop')"), inline_code("")});
  EXPECT_THAT(error_of(replies[0]),
              AllOf(StartsWith("KeyboardInterrupt: stop\nTraceback (most recent call last):\n"),
                    HasSubstr("File \"<inline>\", line 2")));
  EXPECT_EQ(replies[1], ran(nullptr));
}

TEST(Ambrik, StillIgnoresTheInterruptSignalOncePythonRuns) {
  EXPECT_EQ(ask(inline_code("import signal\nsignal.raise_signal(signal.SIGINT)\nresult = 1")),
            ran(1));
}

TEST(Ambrik, AFileThatAScriptLeftOpenIsFlushed) {
  // Kept in sys, the file is not closed by the code, and its text waits in a buffer. `ask` returns
  // after the process has ended, so the read below sees what was flushed by then.
  ask(inline_code("import sys\nsys.log = open('log.txt', 'w')\nsys.log.write('é')"));
  EXPECT_EQ(read_bytes("log.txt"), "é");
}

TEST(Ambrik, AScriptThatPrintsTooMuchForTheReplyIsReportedAsRunOnceWithTheHeadOfEachStream) {
  const ProcessResult process = run_worker(
      "ambrik", {inline_code("import sys\nopen('runs', 'a').write('ran ')\nprint('é' * 50000)\n"
                             "print('\\n' * 50000, file=sys.stderr)\nresult = 7")});
  EXPECT_LE(process.output.size(), WORKER_REPLY_LIMIT + 1);
  EXPECT_EQ(read_bytes("runs"), "ran ");
  const Json result = member(parse_json(process.output), "result");
  EXPECT_EQ(result["return_value"], 7);
  EXPECT_EQ(result["output_cut"], true);
  EXPECT_EQ(result["errors_cut"], true);
  // Each keeps its head, in about half of the reply.
  const std::string output = value_text(result["output"]);
  const std::string errors = value_text(result["errors"]);
  EXPECT_EQ(replace_all(output, "é", ""), "");
  EXPECT_EQ(errors, std::string(errors.size(), '\n'));
  for (const std::string& text : {output, errors}) {
    // Measured as JSON, where a newline takes two characters. Each stream fills more than 40
    // percent of the limit, so neither crowds out the other.
    EXPECT_GT(dump_line(Json(text)).size(), WORKER_REPLY_LIMIT * 2 / 5);
  }
}

TEST(Ambrik, ValidatesWithoutRunning) {
  const auto validate = [](const std::string& code) {
    return ask({{"action", "validate"}, {"code", code}});
  };
  EXPECT_EQ(member(validate("import nowhere\nraise SystemExit"), "result"),
            Json({{"valid", true}, {"message", "Script is valid Python"}}));
  // Python's parser accepts this return and its compiler refuses it, so validating has to include
  // compiling.
  EXPECT_EQ(member(validate("pass\nreturn"), "result"),
            Json({{"valid", false},
                  {"message", "Syntax error at line 2: 'return' outside function"},
                  {"line", 2},
                  {"offset", 1}}));
  // So many minus signs nest too deep for Python to parse. That counts as a failed command, not as
  // an invalid script.
  EXPECT_EQ(validate(std::string(100'000, '-') + "1"), failure("MemoryError"));
}

}  // namespace
}  // namespace tavrel::test
