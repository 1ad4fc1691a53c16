/*
 * Runs the tavrel program as a child process and judges it from outside: by its exit status, its
 * standard output and error, and the files it leaves behind. Single calls go through run_tavrel,
 * which takes arguments and optional standard input, while tests that need a program still running
 * hold a Batch or a ChildProcess and talk to it step by step. The exit statuses checked share one
 * scheme: 0 for success, 1 for a call that ran and failed, 2 for a request that was refused as
 * wrong usage. Many tests are tables of cases walked by one loop, and in some of them the rows
 * build on files or jobs left by earlier rows, so their order matters. Files are made by relative
 * path, and the program's own store is looked for in .tavrel under the home directory.
 */
#include "support/program.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>

#include "support/expect.h"
#include "support/model_replies.h"
#include "support/processes.h"
#include "support/scratch.h"
#include "tavrel/base/files.h"
#include "tavrel/base/text.h"

namespace tavrel::test {
namespace {

using testing::AllOf;
using testing::HasSubstr;

/// A script that writes its process id to `pid` and then sleeps.
constexpr const char* BUSY =
    "import os, time\nprint(os.getpid(), file=open('pid', 'w'), flush=True)\ntime.sleep(600)";

// Gives the whole argument object of corvath.spawn, with the task under "task", which is the form
// a batch line needs as its args. On a command line the parameter name is written apart, as
// task:=..., so callers there take the "task" member out first and dump only that.
Json spawn_arguments(const char* worker_type, const Json& command) {
  return {{"task", {{"worker_type", worker_type}, {"command", command}}}};
}

TEST(Program, PrintsTheResultOfOneCall) {
  put_file("note.txt", "héllo");
  const auto result = run_tavrel(
      {"corvath.spawn",
       R"(task:={"worker_type": "file_edit", "command": {"action": "read", "path": "note.txt"}})"});
  EXPECT_EQ(result.exit_code, 0) << result.errors;
  // The result is printed over several indented lines with task_id first, unlike a batch, where
  // each answer takes one line.
  EXPECT_THAT(result.output, testing::StartsWith("{\n  \"task_id\""));
  EXPECT_EQ(parse_json(result.output)["output"]["content"], "héllo");
  // The call must clean up after itself: whatever temporary files it used to run the worker are
  // gone when it ends.
  EXPECT_TRUE(fs::is_empty(fs::temp_directory_path()));
}

TEST(Program, TakesBackTheNamesThatItListsAndThoseOnItsCommandLine) {
  put_file("caf\xe9.txt", "x");
  const auto listed = run_tavrel(
      {"corvath.spawn", R"(task:={"worker_type": "file_edit", "command": {"action": "list"}})"});
  // The raw string matters: the output holds a backslash and the letters udce9 as an escape, not
  // an encoded character.
  EXPECT_THAT(listed.output, HasSubstr(R"("path": "caf\udce9.txt")"));
  const auto read = run_tavrel(
      {"corvath.spawn", R"(task:={"worker_type": "file_edit", "command": {"action": "read",)"
                        R"( "path": "caf\udce9.txt"}})"});
  EXPECT_EQ(read.exit_code, 0) << read.output;
  EXPECT_EQ(parse_json(read.output)["output"]["content"], "x");
  put_file("w\xe9/y.txt", "y");
  // The same escape must be undone in working_dir, which decides where the relative y.txt is
  // looked up, and not only in the members of a command.
  const auto within = run_tavrel(
      {"corvath.spawn", R"(task:={"worker_type": "file_edit", "working_dir": ")" +
                            fs::current_path().native() +
                            R"(/w\udce9", "command": {"action": "read", "path": "y.txt"}})"});
  EXPECT_EQ(parse_json(within.output)["output"]["content"], "y") << within.output;

  put_file("sk\xe9.py", "async def run(ctx, params):\n    return {'file': __file__}\n");
  // Here the odd byte comes in unescaped on the command line, in a name=text argument, and must go
  // out escaped when the script returns its own __file__.
  const auto skill = run_tavrel(
      {"skarn.run", "skill_name=demo", "script_path=" + fs::absolute("sk\xe9.py").native()});
  EXPECT_EQ(skill.exit_code, 0) << skill.output;
  EXPECT_THAT(skill.output, HasSubstr(R"(/sk\udce9.py")"));
}

TEST(Program, TellsFailureFromWrongUsage) {
  // One command line and what it must lead to. The text may stand on either stream, since help
  // goes to one and complaints to another; errors narrows a row down to standard error.
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string text;
    std::string errors = {};  ///< What standard error must hold, where that is the point.
  };
  // The rows show where failure ends and wrong usage begins. An unknown id or worker type is found
  // out by running the call and gives 1; an unknown component, call or parameter, a wrong kind or
  // a repeated name gives 2. A name near a known one earns a suggestion: 'corvth' lacks one letter
  // of 'corvath', whereas 'nothing' is near no component and gets only the pointer to the help.
  // With name=text the value is a text, so limit=3 is refused and limit:=3 is the number; in
  // task_id=a=b the second equals sign does no harm.
  const Case cases[] = {
      {.arguments = {"--help"}, .status = 0, .text = "corvath    Runs"},
      {.arguments = {"help"}, .status = 0, .text = "corvath    Runs"},
      {.arguments = {"help", "corvath"}, .status = 0, .text = "corvath.list_results [limit:=20]"},
      {.arguments = {"--version"}, .status = 0, .text = "tavrel " TAVREL_VERSION "\n"},
      {.arguments = {"help", "corvth"},
       .status = 2,
       .text = "Unknown component 'corvth': did you mean 'corvath'?"},
      {.arguments = {"corvath", "--help"}, .status = 0, .text = "corvath.list_results [limit:=20]"},
      {.arguments = {"nubrec", "--help"},
       .status = 0,
       .text = "nubrec.type_into label_text value [offset_x:=200] [offset_y:=0] "
               "[clear_first:=true] [region:=null]"},
      {.arguments = {"orvane", "--help"}, .status = 0, .text = "On Linux it reads windows"},
      {.arguments = {"corvath.get_result", "task_id=nope"}, .status = 1, .text = "null"},
      {.arguments = {"scheduler.get_job", "job_id=nope"},
       .status = 1,
       .text = "null",
       .errors = "No job 'nope'"},
      {.arguments = {"scheduler.remove_job", "job_id=nope"},
       .status = 1,
       .text = "false",
       .errors = "No job 'nope'"},
      {.arguments = {"scheduler.pause_job", "job_id=nope"},
       .status = 1,
       .text = "false",
       .errors = "No job 'nope'"},
      {.arguments = {"scheduler.resume_job", "job_id=nope"},
       .status = 1,
       .text = "false",
       .errors = "No job 'nope'"},
      {.arguments = {"cron.next_occurrence", "expression=0 7 * * *", "after=2025-02-30 07:00:00"},
       .status = 1,
       .text = "'2025-02-30 07:00:00' is a time that does not exist"},
      {.arguments = {"corvath.spawn", R"(task:={"worker_type": "x"})"},
       .status = 1,
       .text = "Unknown worker type: x"},
      {.arguments = {"corvath.spawn", R"(task:={"worker_type": "file_edt"})"},
       .status = 1,
       .text = "Unknown worker type: file_edt; did you mean 'file_edit'?"},
      {.arguments = {"corvath.spawn", R"(task:={"command": {"action": "read", "path": "a"}})"},
       .status = 1,
       .text = "The worker type 'shell' needs the program 'oskerel', which a host supplies"},
      {.arguments = {"corvath.spawn", R"(task:={"worker_type": "shell"})"},
       .status = 1,
       .text = "The types installed: file_edit, kelvast, custom"},
      {.arguments = {"corvath.cancel", "task_id=a=b"}, .status = 1, .text = "false"},
      {.arguments = {}, .status = 2, .text = "Usage:", .errors = "Usage:"},
      {.arguments = {"nothing", "--help"},
       .status = 2,
       .text = "Unknown component 'nothing'\nSee `tavrel --help`."},
      {.arguments = {"corvth", "--help"},
       .status = 2,
       .text = "Unknown component 'corvth': did you mean 'corvath'?"},
      {.arguments = {"corvath.fly"},
       .status = 2,
       .text = "Unknown call 'corvath.fly'\nSee `tavrel corvath --help`."},
      {.arguments = {"corvath.spwan"},
       .status = 2,
       .text = "Unknown call 'corvath.spwan': did you mean 'corvath.spawn'?"},
      {.arguments = {"nubrec.click_color", "hex_color=#00ff00", "tolerence:=3"},
       .status = 2,
       .text = "Unknown parameter 'tolerence': did you mean 'tolerance'?"},
      {.arguments = {"corvath.spawn", R"(task:={"worker_type": "file_edit", "comand": {}})"},
       .status = 2,
       .text = "Unknown parameter 'task.comand': did you mean 'command'?"},
      {.arguments = {"scheduler.add_job", R"(job:={"name": "T", "shedule": "0 9 * * *"})"},
       .status = 2,
       .text = "Unknown parameter 'job.shedule': did you mean 'schedule'?"},
      {.arguments = {"scheduler.update_job", "job_id=nope", R"(updates:={"shedule": "1 * * * *"})"},
       .status = 2,
       .text = "Unknown parameter 'updates.shedule': did you mean 'schedule'?"},
      {.arguments = {"creator.validate_blueprint", R"(blueprint:={"steps": [{"parms": {}}]})"},
       .status = 2,
       .text = "Unknown parameter 'blueprint.steps[0].parms': did you mean 'params'?"},
      {.arguments = {"corvath.spawn", R"(task:={"command": []})"},
       .status = 2,
       .text = "'task.command' must be an object"},
      {.arguments = {"corvath.spawn", R"(task={"worker_type": "file_edit"})"},
       .status = 2,
       .text =
           R"('task' must be an object, not a text. Write task:='{"worker_type": "file_edit"}')"},
      {.arguments = {"corvath.list_results", "limit:=3", "limit:=4"},
       .status = 2,
       .text = "'limit' is given twice"},
      {.arguments = {"corvath.spawn"}, .status = 2, .text = "'task' is required"},
      {.arguments = {"corvath.list_results", "limit=3"},
       .status = 2,
       .text = "an integer, not a text. Write limit:=3 to give"},
      {.arguments = {"corvath.list_results", "limit:={"},
       .status = 2,
       .text = "Invalid JSON for 'limit'"},
      {.arguments = {"corvath.get_result", "id=3"},
       .status = 2,
       .text = "Unknown parameter 'id'\n"},
      {.arguments = {"corvath.list_results", "limt:=3"},
       .status = 2,
       .text = "Unknown parameter 'limt': did you mean 'limit'?"},
      {.arguments = {"corvath.list_results", "3"},
       .status = 2,
       .text = "neither name=text nor name:=json"},
      {.arguments = {"batch", "missing.jsonl"}, .status = 2, .text = "missing.jsonl"},
      // Kinds that the component judges as the call runs are wrong usage too.
      {.arguments = {"skarn.run", "skill_name=x", "params:=5"},
       .status = 2,
       .text = "'params' must be an object, not a number\nSee `tavrel skarn --help`."},
      {.arguments = {"halvery.execute_action", "action=scroll", "scroll_directon=up"},
       .status = 2,
       .text = "Unknown parameter 'scroll_directon': scroll takes coordinate, scroll_direction, "
               "scroll_amount; did you mean 'scroll_direction'?"},
      {.arguments = {"skarn.run", "skill_name=x", "params=5"},
       .status = 2,
       .text = "'params' must be an object, not a text. Write params:=5 to give it as JSON"},
      {.arguments = {"creator.validate_blueprint", R"(blueprint:={"steps": [5]})"},
       .status = 2,
       .text = "'step' must be an object, not a number"},
      // What the request takes none of.
      {.arguments = {"--version", "extra"},
       .status = 2,
       .text = "--version takes nothing else, not 'extra'"},
      {.arguments = {"--version", "--echo"},
       .status = 2,
       .text = "--version takes nothing else, not '--echo'"},
      {.arguments = {"corvath", "--help", "extra"},
       .status = 2,
       .text = "--help takes a component alone, not 'extra'"},
      {.arguments = {"corvath.list_results", "--echo"},
       .status = 2,
       .text = "--echo is an option of batch alone"},
  };
  for (const auto& [arguments, status, text, errors] : cases) {
    const auto result = run_tavrel(arguments);
    EXPECT_EQ(result.exit_code, status) << join(arguments, " ");
    // The two streams are joined so that a row need not say which one carries its text. Where that
    // is the point, the next check looks at standard error alone, and a row that sets no errors
    // passes it, since an empty string is found in anything.
    EXPECT_THAT(result.output + result.errors, HasSubstr(text)) << join(arguments, " ");
    EXPECT_THAT(result.errors, HasSubstr(errors)) << join(arguments, " ");
  }
}

// Each script is run by the custom worker from a file. A script's exit is its answer and not a
// breakdown of the worker, as long as the worker lives to report it: the status decides between
// completed and failed, and what was printed is kept in both cases.
TEST(Program, AScriptThatExitsIsAnsweredWithItsStatusAndWhatItPrinted) {
  struct Case {
    std::string source;
    std::string status;
    std::string error;
    Json output;
  };
  // A JSON null, which is the whole output when the script ended in a way that left no printed
  // text to report.
  const Json nothing = nullptr;
  // Builds the output of a script that ended by exiting. Its return_value is null because an exit
  // returns nothing.
  const auto printed = [](const char* output, const char* errors = "") {
    return Json{{"output", output}, {"errors", errors}, {"return_value", nullptr}};
  };
  // Python's own rules decide the statuses: sys.exit(None) counts as 0, and sys.exit('gone')
  // prints the text to standard error and counts as 1. KeyboardInterrupt is no exit, so it is
  // reported with a traceback and no output. os._exit ends the interpreter on the spot, before the
  // worker can answer; even the flushed 'lost' is then missing, and the error tells only the
  // process status.
  const Case cases[] = {
      {.source = "import sys\nprint('bye')\nsys.exit(0)",
       .status = "completed",
       .error = "",
       .output = printed("bye\n")},
      {.source = "import sys\ndef main():\n    print('m')\n    return None\nsys.exit(main())",
       .status = "completed",
       .error = "",
       .output = printed("m\n")},
      {.source = "import sys\nprint('x')\nprint('e', file=sys.stderr)\nraise SystemExit(2)",
       .status = "failed",
       .error = "The script exited with status 2",
       .output = printed("x\n", "e\n")},
      {.source = "import sys\nsys.exit('gone')",
       .status = "failed",
       .error = "The script exited with status 1",
       .output = printed("", "gone\n")},
      {.source = "raise KeyboardInterrupt",
       .status = "failed",
       .error = "KeyboardInterrupt: \nTraceback (most recent call last):",
       .output = nothing},
      {.source = "import os\nprint('lost', flush=True)\nos._exit(3)",
       .status = "failed",
       .error = " ended with status 3 before it answered",
       .output = nothing},
  };
  for (const auto& [source, status, error, output] : cases) {
    put_file("exits.py", source);
    // The JSON is dumped to one argument instead of being written by hand, which spares quoting
    // it; only the path of the script goes in, so the sources may hold quotes and line feeds
    // freely.
    const auto result = run_tavrel(
        {"corvath.spawn", "task:=" + dump_line(spawn_arguments("custom", {{"action", "run_script"},
                                                                          {"path", "exits.py"}})
                                                   .at("task"))});
    const Json answer = parse_json(result.output);
    EXPECT_EQ(answer["status"], status) << source;
    EXPECT_THAT(value_text(answer["error"]), HasSubstr(error)) << source;
    EXPECT_EQ(answer["output"], output) << source;
  }
}

TEST(Program, TheHelpListsEachWorkerActionWithItsParameters) {
  // Each line gives a parameter's kind, then either "required" or its default, then a remark after
  // the dash. Expected texts that begin with two spaces and end in a line feed pin a whole line,
  // so an added parameter would fail them; the others are open at an end, as the grep row is, and
  // pin only the part they show.
  const std::pair<const char*, std::vector<const char*>> cases[] = {
      {"corvath",
       {
           R"(edit: path (text), required, edits (array of {find: text, replace: text, all: true or false}), required)",
           R"(diff: file_a (text), required, file_b (text), required)",
           R"(move: src (text), required, dst (text), required)",
           R"(find: path (text) = "." — a directory, pattern (text) = "*", max_results (integer) = 100)",
           R"(grep: path (text) = "." — a directory or a file, regex (text) = "", file_pattern (text) = "*", )",
           R"(summarize: path (text), required)",
           R"(run_function: path (text), required, function (text) = "main", args (object or null) = null)",
           R"(validate: code (text), required)",
       }},
      {"halvery",
       {
           "  screenshot: no parameters\n",
           "  right_click: coordinate ([x, y]), required\n",
           "  mouse_move: coordinate ([x, y]), required\n",
           "  left_click_drag: start_coordinate ([x, y]), required — where the drag begins, "
           "coordinate ([x, y]), required — where it ends\n",
           "  left_mouse_down: coordinate ([x, y] or null) = null — null: where the pointer is\n",
           "  cursor_position: no parameters\n",
           "  key: text (text), required — a key or keys joined by +",
           R"(  scroll: coordinate ([x, y] or null) = null — null: where the pointer is, )"
           R"(scroll_direction (text) = "down" — up/down/left/right; also read as direction, )"
           "scroll_amount (integer) = 3",
           "  wait: duration (seconds) = 1.0 — 10.0 at most\n",
           "  hold_key: text (text), required — the key, duration (seconds) = 0.5 — 5.0 at most",
       }},
  };
  for (const auto& [component, lines] : cases) {
    const auto result = run_tavrel({component, "--help"});
    EXPECT_EQ(result.exit_code, 0) << result.errors;
    for (const char* line : lines) EXPECT_THAT(result.output, HasSubstr(line)) << component;
  }
}

TEST(Program, TheHelpListsEveryFieldOfATaskAndOfAJob) {
  // Values that are made anew for each object, such as an identifier or a creation time, are
  // described in words, because a printed default would mislead. Other rows pin facts that a
  // caller could not guess from a signature, such as 7 not meaning Sunday in a cron expression, or
  // how long a worker gets after SIGTERM.
  const std::pair<const char*, std::vector<const char*>> cases[] = {
      {"brannock",
       {"id (text) = a new identifier of 12 characters\n", "prompt (text) = \"\"",
        "model_key (text or null) = null", "complexity (text or null) = null",
        "timeout (seconds) = 600.0", "tools (array of text or null) = null",
        "parent_task_id (text or null) = null", "metadata (object) = {}",
        "created_at (number) = the time it is made", "or call list_completed"}},
      {"cron", {"both match: \"0 9 1 * 1\"", "7 is not Sunday: \"0 9 * * 7\" never matches"}},
      {"creator",
       {"triggers (array of text) = []", "steps (array of steps) = []",
        "operation (text) = \"\" — one of the operations below", "wait_after (seconds) = 1.0",
        "max_retries (integer) = 2", "See pc tool for valid operations",
        "  open_app, close_app, open_url,", "read_screen, find_text_on_screen\n"}},
      {"skarn",
       {"await ctx.browser_click(selector: str, timeout: float = 5000.0)\n",
        "ctx.load_state(key: str, default: object = None)\n",
        "await ctx.llm_json(prompt: str, system: str = '')\n",
        "await ctx.shell(command: str, timeout: float = 30.0)\n",
        "await page.goto(url: str, *, wait_until: str = 'load', timeout: float = None)\n"}},
      {"corvath",
       {"id (text) = a new identifier\n", R"(worker_type (text) = "shell")",
        "priority (0, 1, 2 or 3) = 1", "timeout (seconds) = 60.0 — how long",
        "working_dir (text or null) = null", "env (object of text) = {}",
        "answers up to 7.0 s later", "then 2.0 s after SIGTERM",
        "get_result gives it as \"cancelled\", duration 0.0",
        "the script's global args, {} when not given", "sys.argv is ['']",
        "  file_edit: quilden\n  kelvast: tessik\n  custom: ambrik\n"
        "  shell: oskerel, which a host supplies\n"}},
      {"scheduler",
       {"description (text) = \"\"\n", "interval_seconds (whole seconds) = 0",
        "model_key (text or null) = null", "spawn_worker (true or false) = true",
        "next_run (number) = 0.0 — seconds since the epoch", "max_runs (integer) = 0",
        "metadata (object) = {}", "7 is not Sunday", "then every 30 s"}},
  };
  for (const auto& [component, lines] : cases) {
    const auto result = run_tavrel({component, "--help"});
    EXPECT_EQ(result.exit_code, 0) << result.errors;
    for (const char* line : lines) EXPECT_THAT(result.output, HasSubstr(line)) << component;
  }
}

// An edit is checked as a whole before it touches the file. The worker judges its own command, so
// the refusal is an answer with an error member and status 1, not the status 2 of wrong usage.
TEST(Program, AWorkerRefusesAMemberItsActionDoesNotTakeAndChangesNothing) {
  put_file("a.txt", "alpha beta");
  // In the first row old_text is near no parameter, so the message lists those that edit takes. In
  // the second the first edit is sound and alone would give "alpha BETA"; the slip is in the next
  // one, at index 1. Finding the file unchanged afterwards shows that no edit is applied before
  // all have been checked.
  const std::pair<Json, const char*> cases[] = {
      {{{"action", "edit"}, {"path", "a.txt"}, {"old_text", "beta"}, {"new_text", "BETA"}},
       "Unknown parameter 'old_text': edit takes path, edits"},
      {{{"action", "edit"},
        {"path", "a.txt"},
        {"edits", {{{"find", "beta"}, {"replace", "BETA"}}, {{"find", "alpha"}, {"replce", "x"}}}}},
       "Unknown parameter 'command.edits[1].replce': did you mean 'replace'?"},
  };
  for (const auto& [command, error] : cases) {
    const auto result =
        run_tavrel({"corvath.spawn",
                    dump_line(spawn_arguments("file_edit", command)["task"]).insert(0, "task:=")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(parse_json(result.output)["error"], error);
    EXPECT_EQ(read_text("a.txt"), "alpha beta");
  }
}

// /proc says 0 bytes and /sys 4096 for fewer: neither size is where the file ends.
TEST(Program, TheFileWorkerTakesAFileToWhereItsDataEndsWhateverItsSizeSays) {
  // The target of the first copy exists already and must be replaced, not kept or appended to.
  put_file("notes", "old notes");
  put_file("f", "a file");
  // The expected contents are read from the running kernel, so the test holds on any machine. A
  // copy that trusted the reported size would make an empty file from /proc/version.
  const std::string version = read_bytes("/proc/version");
  const std::string kernel_max = read_bytes("/sys/devices/system/cpu/kernel_max");
  // Members that a row leaves out are zero-initialized, so an absent error, made or found is a
  // null pointer, and the loop takes null as nothing to check.
  struct Case {
    Json command;
    const char* error;  ///< Or null for a task that completes.
    const char* made;   ///< The file that it makes, with `content`.
    std::string content;
    const char* found;  ///< A line that a search finds.
  };
  // The last row is about the name and not the size: a trailing slash asks for a directory, so
  // "f/" must be refused although f exists as a regular file.
  const std::vector<Case> cases{
      {.command = {{"action", "copy"}, {"src", "/proc/version"}, {"dst", "notes"}},
       .made = "notes",
       .content = version},
      {.command = {{"action", "copy"},
                   {"src", "/sys/devices/system/cpu/kernel_max"},
                   {"dst", "kernel_max"}},
       .made = "kernel_max",
       .content = kernel_max},
      {.command = {{"action", "grep"},
                   {"path", "/proc/sys/kernel"},
                   {"file_pattern", "ostype"},
                   {"regex", "Linux"}},
       .found = "Linux"},
      {.command = {{"action", "copy"}, {"src", "f/"}, {"dst", "g"}},
       .error = "Not a directory: f/"},
  };
  for (const Case& each : cases) {
    const auto result = run_tavrel(
        {"corvath.spawn",
         dump_line(spawn_arguments("file_edit", each.command)["task"]).insert(0, "task:=")});
    const Json answer = parse_json(result.output);
    const std::string row = dump_line(each.command);
    if (each.error != nullptr) {
      EXPECT_EQ(result.exit_code, 1) << row;
      EXPECT_EQ(answer["error"], each.error) << row;
      // A refused copy must not leave an empty or partial target behind.
      EXPECT_FALSE(fs::exists("g")) << row;
      continue;
    }
    EXPECT_EQ(result.exit_code, 0) << row << result.output;
    if (each.made != nullptr) EXPECT_EQ(read_bytes(each.made), each.content) << row;
    if (each.found != nullptr) {
      EXPECT_EQ(answer["output"]["count"], 1) << row << result.output;
      // The file holds "Linux" and a line feed, and the match gives the line without its ending.
      EXPECT_EQ(answer["output"]["matches"][0]["line"], each.found) << row;
    }
  }
}

// A key the program does not know is let through or refused by two questions. Is it near a field
// that is not given, as 'stpes' is near 'steps'? Or does it look like another word for a field
// that is missing, as 'text' without 'content'? Either is taken for a slip, because passing over
// it would silently drop what the caller meant. Anything else, such as a comment or an author, is
// the caller's own.
TEST(Program, RefusesAKeyThatIsASlipAndKeepsOrPassesOverAModelsOwnKeys) {
  put_file("x", "gone");
  put_file("a.txt", "alpha beta");
  // Puts the command in as JSON, not as a quoted text. The doubled braces are how fmt writes a
  // literal brace, so spawn("{}") gives task:={"worker_type": "file_edit", "command": {}}.
  const auto spawn = [](const char* command) {
    return fmt::format(R"(task:={{"worker_type": "file_edit", "command": {}}})", command);
  };
  // Carries two keys of its own, author at the top and comment inside a step, so that both levels
  // are tried.
  const std::string skill =
      R"({"name": "w", "description": "d", "app": "a", "triggers": ["t"], "author": "me",
          "steps": [{"operation": "open_url", "description": "o", "comment": "why"}]})";
  // The rows run in this order against the same files and store. The job 'o' must be added before
  // the row that updates it, and a.txt is edited once before a misspelt edit is refused. The write
  // rows show the rule at its border: 'text' alone is refused, 'text' beside 'content' passes, and
  // with neither the file is written empty, with size 0. A slip inside a worker's command gives
  // status 1, while one in a job, a task or a spec gives 2.
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* text;
  } cases[] = {
      {.arguments = {"creator.create_from_dict", "data:=" + skill},
       .status = 0,
       .text = "Created skill 'w' v1 (1 steps"},
      {.arguments = {"creator.validate_blueprint", "blueprint:=" + skill},
       .status = 0,
       .text = "[\n  true,\n  []\n]"},
      {.arguments = {"creator.create_from_dict",
                     R"(data:={"type": "python", "name": "p", "description": "d", "author": "me",
                               "steps": [], "code": "async def run(ctx, params):\n    return {}\n"})"},
       .status = 0,
       .text = "Created Python skill 'p' v1"},
      {.arguments = {"corvath.spawn",
                     spawn(R"({"action": "delete", "path": "x", "content": "y"})")},
       .status = 0,
       .text = R"("status": "completed")"},
      {.arguments = {"corvath.spawn", spawn(R"({"action": "edit", "path": "a.txt",
                               "edits": [{"find": "beta", "replace": "B", "note": 1}]})")},
       .status = 0,
       .text = R"("changes": 1)"},
      {.arguments = {"batch"}, .status = 0, .text = R"({"result": "2025-01-06 07:00:00"})"},
      {.arguments = {"corvath.spawn", spawn(R"({"action": "read", "file": "a.txt"})")},
       .status = 1,
       .text = "Unknown parameter 'file': read takes path, start_line, end_line"},
      {.arguments = {"corvath.spawn", spawn(R"({"action": "edit", "path": "a.txt",
                               "edits": [{"find": "a", "replace": "o", "al": true}]})")},
       .status = 1,
       .text = "Unknown parameter 'command.edits[0].al': did you mean 'all'?"},
      {.arguments = {"scheduler.add_job",
                     R"(job:={"i": "mine", "prompt": "x", "job_type": "interval",
                                                    "interval_seconds": 60})"},
       .status = 2,
       .text = "Unknown parameter 'job.i': did you mean 'id'?"},
      {.arguments = {"scheduler.add_job", R"(job:={"job_type": "interval", "interval": 60})"},
       .status = 2,
       .text = "Unknown parameter 'job.interval': did you mean 'interval_seconds'?"},
      {.arguments = {"scheduler.add_job",
                     R"(job:={"prompt": "x", "schedule": "0 7 * * *", "s": 1})"},
       .status = 2,
       .text = "Unknown parameter 'job.s': did you mean 'spawn_worker' or 'state'?"},
      {.arguments = {"corvath.spawn",
                     spawn(R"({"action": "write", "path": "w.txt", "text": "t"})")},
       .status = 1,
       .text = "Unknown parameter 'text' with no 'content' given: write takes path, content, "
               "create_dirs"},
      {.arguments = {"corvath.spawn",
                     spawn(R"({"action": "append", "path": "w.txt", "data": "t"})")},
       .status = 1,
       .text = "Unknown parameter 'data' with no 'content' given: append takes path, content"},
      {.arguments = {"corvath.spawn",
                     spawn(R"({"action": "grep", "path": "a.txt", "pattern": "z"})")},
       .status = 1,
       .text = "Unknown parameter 'pattern' with no 'regex' given: grep takes path, regex, "
               "file_pattern, max_results, context_lines"},
      {.arguments = {"brannock.submit", R"(task:={"name": "w", "task": "say hi"})"},
       .status = 2,
       .text = "Unknown parameter 'task.task' with no 'task.prompt' given"},
      {.arguments = {"scheduler.add_job", R"(job:={"prompt": "x", "cron": "0 7 * * *"})"},
       .status = 2,
       .text = "Unknown parameter 'job.cron' with no 'job.schedule' given"},
      {.arguments = {"scheduler.add_job",
                     R"(job:={"job_type": "interval", "prompt": "x", "every": 60})"},
       .status = 2,
       .text = "Unknown parameter 'job.every' with no 'job.interval_seconds' given"},
      {.arguments = {"scheduler.add_job",
                     R"(job:={"job_type": "once", "prompt": "x", "run_at": 1900000000})"},
       .status = 2,
       .text = "Unknown parameter 'job.run_at' with no 'job.next_run' given"},
      {.arguments = {"corvath.spawn", spawn(R"({"action": "write", "path": "w.txt",
                                                "content": "kept", "text": "t"})")},
       .status = 0,
       .text = R"("lines": 1)"},
      {.arguments = {"corvath.spawn", spawn(R"({"action": "write", "path": "empty.txt"})")},
       .status = 0,
       .text = R"("size": 0)"},
      {.arguments =
           {"scheduler.add_job",
            R"(job:={"id": "o", "name": "O", "job_type": "once", "prompt": "x", "next_run": 1900000000,
                              "comment": "why", "n": 1})"},
       .status = 0,
       .text = R"("id": "o")"},
      {.arguments = {"scheduler.update_job", "job_id=o",
                     R"(updates:={"name": "N", "comment": "why"})"},
       .status = 0,
       .text = R"("name": "N")"},
      {.arguments = {"creator.create_from_dict",
                     R"(data:={"name": "w", "description": "d", "stpes": []})"},
       .status = 1,
       .text = "Invalid skill data: Unknown parameter 'data.stpes': did you mean 'steps'?"},
      {.arguments = {"sondrel.get_litellm_model_string",
                     R"(spec:={"id": "m", "provider": "openai", "complexity_tier": "hard"})"},
       .status = 2,
       .text = "'spec.display_name' is required"},
      {.arguments = {"sondrel.get_litellm_model_string",
                     R"(spec:={"id": "m", "provider": "openai", "display_name": "M",
                               "complexity_tier": "hard"})"},
       .status = 2,
       .text = "'spec.complexity_tier': 'hard' is not a valid complexity (one of simple, "
               "moderate, complex)"},
      {.arguments = {"sondrel.get_litellm_model_string",
                     R"(spec:={"id": "m", "provider": "openai", "display_name": "M",
                               "complexity_tier": "simple", "comment": "cheap"})"},
       .status = 0,
       .text = R"("openai/m")"},
  };
  // The batch line has a key of its own both beside "call" and within "args", and neither may stop
  // it.
  const std::string line =
      R"({"call": "cron.next_occurrence", "comment": "mornings", "args": {"expression": "0 7 * * *", )"
      R"("after": "2025-01-05 08:00:00", "why": "to plan"}})";
  for (const auto& [arguments, status, text] : cases) {
    // Only the batch row reads standard input, so the others get none. The row then checks the
    // answer in its one-line batch form.
    const auto result = run_tavrel(arguments, arguments[0] == "batch" ? line + "\n" : "");
    EXPECT_EQ(result.exit_code, status) << arguments.back() << result.errors;
    EXPECT_THAT(result.output + result.errors, HasSubstr(text)) << arguments.back();
  }
  // Deleting went through although its command had a needless 'content'.
  EXPECT_FALSE(fs::exists("x"));
  // Only the accepted edit shows. Had the one with 'al' been applied, an "a" in the text would
  // have become "o".
  EXPECT_EQ(read_text("a.txt"), "alpha B");
  // The refused write and append left nothing in this file; its text is that of the row giving
  // both keys, where 'content' wins.
  EXPECT_EQ(read_text("w.txt"), "kept");
  const Json stored = parse_json(read_text(home_dir() / ".tavrel/skills/w.json"));
  // An unknown key is kept in the stored skill, not merely tolerated on the way in.
  EXPECT_EQ(stored["steps"][0]["comment"], "why");
}

// A listed job has members that are worked out for reading, such as next_run_human. A caller who
// fetches a job, changes one member and sends it all back must not be refused for those.
TEST(Program, TakesAJobBackAsItListsIt) {
  // An assertion and not an expectation, since everything after it needs the job to exist.
  ASSERT_EQ(run_tavrel({"scheduler.add_job",
                        R"(job:={"id": "c", "name": "T", "prompt": "x", "job_type": "interval",
                                 "interval_seconds": 60})"})
                .exit_code,
            0);
  Json job = parse_json(run_tavrel({"scheduler.get_job", "job_id=c"}).output);
  job["name"] = "New";
  // The whole job is sent as the updates, including its id and the derived members; only the name
  // differs from what is stored.
  const auto updated =
      run_tavrel({"scheduler.update_job", "job_id=c", "updates:=" + dump_line(job)});
  EXPECT_EQ(updated.exit_code, 0) << updated.errors;
  const Json stored = parse_json(run_tavrel({"scheduler.get_job", "job_id=c"}).output);
  // The answer to an update is the job as it was stored, so a caller need not fetch it again.
  EXPECT_EQ(stored, parse_json(updated.output));
  EXPECT_EQ(stored["name"], "New");
  // A derived member alone changes nothing: it is accepted and passed over, and the text "soon"
  // appears nowhere in the job.
  const auto unchanged =
      run_tavrel({"scheduler.update_job", "job_id=c", R"(updates:={"next_run_human": "soon"})"});
  EXPECT_EQ(unchanged.exit_code, 0) << unchanged.errors;
  EXPECT_EQ(parse_json(unchanged.output), stored);
}

// Numbers from a caller are checked against the bounds of their field before they are converted,
// as a double such as 1.2e29 fits no 64-bit integer. Each message names the field by its full
// path, its range and the number given.
TEST(Program, RefusesANumberThatMakesNoSenseNamingTheFieldAndItsBound) {
  // The number is passed as text so that a row fixes its exact spelling in the JSON; "1e12"
  // reaches the program as written and comes back in the message as 1000000000000.
  const auto task = [](const char* timeout) {
    return fmt::format(R"(task:={{"worker_type": "file_edit", "timeout": {},
                                  "command": {{"action": "read", "path": "a"}}}})",
                       timeout);
  };
  const auto job = [](const char* interval) {
    return fmt::format(R"(job:={{"name": "T", "prompt": "x", "job_type": "interval",
                                 "interval_seconds": {}}})",
                       interval);
  };
  // Most rows lie far outside, to try the conversion; 253402300800 is only one above its bound and
  // tries the comparison itself. The update rows name a job 'j' that does not exist at this point,
  // and still the bound is what they are told about.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"corvath.spawn", task("-9.2e18")},
       "'task.timeout' must be from 0 to 1000000000 seconds, not -9.2e+18"},
      {{"corvath.spawn", task("1e12")},
       "'task.timeout' must be from 0 to 1000000000 seconds, not 1000000000000"},
      {{"scheduler.add_job", job("-5")},
       "'job.interval_seconds' must be from 0 to 1000000000 whole seconds, not -5"},
      {{"scheduler.add_job", job("1.2e29")},
       "'job.interval_seconds' must be from 0 to 1000000000 whole seconds, not 1.2e+29"},
      {{"scheduler.update_job", "job_id=j", R"(updates:={"max_runs": 1e19})"},
       "'updates.max_runs' must be from -9.223372036854776e+18 to 9.223372036854776e+18, not "
       "1e+19"},
      {{"scheduler.add_job", R"(job:={"job_type": "once", "next_run": 1e300})"},
       "'job.next_run' must be from 0 to 253402300799 seconds since the epoch, not 1e+300"},
      {{"scheduler.add_job", R"(job:={"job_type": "once", "next_run": -1})"},
       "'job.next_run' must be from 0 to 253402300799 seconds since the epoch, not -1"},
      {{"scheduler.update_job", "job_id=j", R"(updates:={"last_run": 253402300800})"},
       "'updates.last_run' must be from 0 to 253402300799 seconds since the epoch, not "
       "253402300800"},
      {{"brannock.submit", R"(task:={"prompt": "x", "created_at": -1e18})"},
       "'task.created_at' must be from 0 to 253402300799 seconds since the epoch, not -1e+18"},
  };
  for (const auto& [arguments, error] : cases) {
    const auto result = run_tavrel(arguments);
    EXPECT_EQ(result.exit_code, 2) << arguments.back();
    EXPECT_THAT(result.errors, HasSubstr(error));
  }
  // None of the refused jobs was stored, not even with its number clamped.
  EXPECT_EQ(run_tavrel({"scheduler.list_jobs"}).output, "[]\n");

  // The bounds hold for what callers give, not for what is already on disk. A store with such
  // values is still read, so that its jobs can be seen and mended: -5 is given back as it stands,
  // and a time too large for a date is shown as "Invalid".
  put_file(home_dir() / ".tavrel/scheduler.json",
           R"({"jobs": {"j": {"id": "j", "job_type": "interval", "interval_seconds": -5,
                              "next_run": 1e300}}})");
  const auto listed = run_tavrel({"scheduler.get_job", "job_id=j"});
  EXPECT_EQ(listed.exit_code, 0) << listed.errors;
  EXPECT_EQ(parse_json(listed.output)["interval_seconds"], -5);
  EXPECT_EQ(parse_json(listed.output)["next_run_human"], "Invalid");
}

// Opening a named pipe to read blocks until someone opens it to write, so a program that simply
// opened its store would hang here without a word. It must look at what kind of file it has before
// it opens it.
TEST(Program, RefusesAtOnceAStoreThatIsNoRegularFileAndNamesIt) {
  const fs::path store = home_dir() / ".tavrel";
  // The last row needs a skill that saves a state, since only then is the state file touched. It
  // is put in the store's skills directory, where skarn.run finds it by name without a
  // script_path.
  put_file(store / "skills/state.py",
           "async def run(ctx, params):\n    ctx.save_state('k', 1)\n    return {}\n");
  // Each row pairs a file of the store with a call that needs it: some are read, some written, one
  // is a lock and one is a script.
  const struct {
    const char* file;
    std::vector<std::string> call;
  } cases[] = {
      {.file = "scheduler.json", .call = {"scheduler.list_jobs"}},
      {.file = "scheduler.json.lock",
       .call =
           {"scheduler.add_job",
            R"(job:={"name": "T", "prompt": "x", "job_type": "interval", "interval_seconds": 60})"}},
      {.file = "improvement_log.json",
       .call = {"creator.log_learning", "skill_name=a", "reason=b"}},
      {.file = "skills/a.json",
       .call = {"creator.create_skill",
                R"(blueprint:={"name": "a", "description": "d", "app": "x", "triggers": ["t"],
                    "steps": [{"operation": "open_app", "description": "d", "params": {}}]})"}},
      {.file = "skills/b.py", .call = {"skarn.run", "skill_name=b"}},
      {.file = "skill_state/state.json", .call = {"skarn.run", "skill_name=state"}},
  };
  for (const auto& [file, call] : cases) {
    const fs::path pipe = store / file;
    // The subdirectory for skill states does not exist until a state is saved, and mkfifo makes no
    // directories.
    fs::create_directories(pipe.parent_path());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const ProcessResult ended = run_tavrel(call);
    // Both streams are searched, because some of these calls report the failure in their answer
    // and others on standard error.
    EXPECT_THAT(ended.output + ended.errors, HasSubstr("Not a file: " + pipe.native())) << file;
    // The pipe is left in place: a store written to a new file and renamed over the old one would
    // have replaced it.
    EXPECT_TRUE(fs::is_fifo(pipe)) << file;
    // The next row must meet only its own pipe. With scheduler.json still a pipe, the row for the
    // lock could fail for the wrong reason.
    fs::remove(pipe);
  }
}

TEST(Program, LogsOnlyWarningsUnlessAskedForMore) {
  const std::vector<std::string> list = {
      "corvath.spawn", R"(task:={"worker_type": "file_edit", "command": {"action": "list"}})"};
  const auto quiet = run_tavrel(list);
  EXPECT_EQ(quiet.exit_code, 0);
  // An ordinary call leaves standard error empty, so that anything on it means something went
  // wrong.
  EXPECT_EQ(quiet.errors, "");
  std::vector<std::string> told = list;
  // Options of the program itself stand before the call; after it they would be read as arguments
  // of the call.
  told.insert(told.begin(), {"--log-level", "info"});
  EXPECT_THAT(run_tavrel(told).errors, HasSubstr("Corvath cleaned up"));
}

TEST(Program, ABatchAnswersEveryLineAndGoesOnAfterABadOne) {
  const std::pair<std::string, std::string> exchanges[] = {
      {"not json", R"({"error": "Invalid JSON)"},
      {"[]", "must be an object"},
      {R"({"call": "corvath.fly"})", "corvath.fly"},
      {R"({"call": "corvath.list_active", "arg": {}})", "'arg'"},
      {R"({"call": "corvath.list_results", "args": {"limi\u0000": 1}})",
       R"('limi\u0000': did you mean 'limit'?"})"},
      {R"({"call": "corvath.spawn", "args": {"task": {"timeout": "9"}}})", "'task.timeout'"},
      {R"({"call": "corvath.list_active"})", R"({"result": []})"},
  };
  std::string input;
  // Blank lines stand before each call and must get no answer, and the last call ends without a
  // line feed.
  for (const auto& [line, answer] : exchanges) input += "\n\n" + line;

  const auto result = run_tavrel({"batch", put_file("calls.jsonl", input)});
  const auto answers = split_lines(result.output);
  // Seven lines must give seven answers. The loop below indexes both lists by one counter, so it
  // must not run when the lengths differ.
  ASSERT_EQ(answers.size(), std::size(exchanges));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_THAT(answers[i], HasSubstr(exchanges[i].second));
  }
  EXPECT_EQ(result.exit_code, 1);
}

// The same "false" can be a good answer or a failure, depending on the call: scheduler.running was
// asked a question, while scheduler.remove_job was told to do something and did not. The exit
// status is what tells them apart.
TEST(Program, ANoToAQuestionIsAnAnswerAndAFalseFromAnActionAFailure) {
  ::unsetenv("DISPLAY");
  const struct {
    std::vector<std::string> arguments;
    std::string output;
    int status;
  } cases[] = {
      {.arguments = {"scheduler.running"}, .output = "false", .status = 0},
      {.arguments = {"context.is_app_active", "target=Nowhere"}, .output = "false", .status = 0},
      {.arguments = {"scheduler.remove_job", "job_id=missing"}, .output = "false", .status = 1},
      {.arguments = {"scheduler.get_job", "job_id=missing"}, .output = "null", .status = 1},
  };
  for (const auto& [arguments, output, status] : cases) {
    const auto result = run_tavrel(arguments);
    EXPECT_EQ(trim(result.output), output) << arguments[0];
    EXPECT_EQ(result.exit_code, status) << arguments[0];
  }
  // A batch fails when any of its lines does, wherever that line stands.
  const std::string asked = R"({"call": "scheduler.running"})";
  const std::string failed = R"({"call": "scheduler.remove_job", "args": {"job_id": "missing"}})";
  // Two questions answered "no" leave the batch successful.
  EXPECT_EQ(run_tavrel({"batch"}, asked + "\n" + asked + "\n").exit_code, 0);
  // The failing line comes first here, so a status taken from the last line alone would wrongly be
  // 0. The two answers look alike in the output.
  const auto mixed = run_tavrel({"batch"}, failed + "\n" + asked + "\n");
  EXPECT_EQ(mixed.output, "{\"result\": false}\n{\"result\": false}\n");
  EXPECT_EQ(mixed.exit_code, 1);
}

// The input stays open between the calls, so a program that held its answers back until the end of
// the input would leave the first call waiting. Both calls meet the same component, which is why
// the second finds the result of the first.
TEST(Program, ABatchAnswersAtOnceAndKeepsItsComponents) {
  Batch batch;
  const Json spawned =
      batch.call("corvath.spawn", spawn_arguments("file_edit", {{"action", "list"}}));
  // The stored result equals the first answer as a whole, with its id, output and times, so the
  // task was not run again.
  EXPECT_EQ(batch.call("corvath.get_result", {{"task_id", spawned["result"]["task_id"]}}), spawned);
  EXPECT_EQ(batch.finish(), 0);
}

TEST(Program, SaysInOneLineThatTheBrowserWantsADisplay) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  const auto result = run_tavrel({"lumivet.navigate", "url=about:blank"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(value_text(parse_json(result.output)["error"]),
              testing::StartsWith("Browser not available: No display: the browser opens a window"));
  // The failure is expected on a machine without a display, so standard error gets a single line
  // and no stack of causes.
  EXPECT_EQ(split_lines(result.errors).size(), 1U) << result.errors;
}

// A call with an id does not hold up the lines after it, and its answer carries the id since it
// may come out of turn. The test needs this: the cancelling call can only be read while the slow
// one is still unanswered.
TEST(Program, ABatchRunsCallsWithAnIdSideBySide) {
  Batch batch;
  batch.send_with_id("slow", "corvath.spawn",
                     spawn_arguments("custom", {{"action", "run_inline"}, {"code", BUSY}}));
  // Waits until the script has written its process id, so the task is known to be running when it
  // is listed.
  wait_for_pid("pid");
  const Json active = batch.call("corvath.list_active")["result"];
  ASSERT_EQ(active.size(), 1U) << active;
  // The id is a number here and a text above; each must come back as the kind it was sent.
  batch.send_with_id(7, "corvath.cancel", {{"task_id", active[0]["id"]}});

  std::map<std::string, Json> answers;
  // The stopped task and the cancelling call may be answered in either order, so the two answers
  // are filed by id. The id is dumped as JSON for the key, which makes the text "slow" appear with
  // its quotes and 7 without.
  for (int i = 0; i < 2; ++i) {
    const Json answer = batch.next_line();
    answers[dump_line(answer["id"])] = answer;
  }
  EXPECT_EQ(answers["7"], parse_json(R"({"id": 7, "result": true})"));
  EXPECT_EQ(answers[R"("slow")"]["result"]["status"], "failed");  // Its worker was stopped.
  // One of the answers was a failure, so the batch as a whole gives 1 although the cancelling
  // worked.
  EXPECT_EQ(batch.finish(), 1);
}

TEST(Program, LeavesNoWorkerBehindHoweverItIsEnded) {
  const std::string busy = BUSY;
  // The first three signals can be caught, leaving the program a chance to stop its worker.
  // SIGKILL cannot, so in that round the worker must end without any help from the program.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    Batch batch;
    batch.send("corvath.spawn",
               spawn_arguments("custom", {{"action", "run_inline"}, {"code", busy}}));
    const pid_t worker = wait_for_pid("pid");
    // By the signal itself, as a shell sees it, and not after a grace that has run out.
    EXPECT_EQ(batch.finish(signal), -signal);
    // The worker is a process of its own and may end a moment after the program, so its end is
    // waited for instead of being checked once.
    EXPECT_TRUE(eventually([&] { return !is_running(worker); })) << signal;
    // Otherwise the next round could read the process id of this round's worker and signal the
    // program before the new worker has started.
    fs::remove("pid");
  }
}

// With standard input closed, descriptor 0 is free, and the next file opened gets the lowest free
// number. The batch file may thus land on descriptor 0 and must still be read in full, not be
// taken for a missing input or be given to something else.
TEST(Program, ReadsItsBatchFileWhenItWasStartedWithoutAStandardInput) {
  put_file("calls.jsonl", R"({"call": "cron.next_occurrence", "args": {"expression": "0 0 1 1 *", )"
                          R"("after": "2026-06-01 00:00:00"}})"
                          "\n"
                          R"({"call": "nope.x"})"
                          "\n");
  // The argument after the shell's line becomes $0, which spares quoting the program's path inside
  // the line. exec makes the program replace the shell, so the status is its own.
  const auto result = run(system_runner().run(
      {.argv = {"/bin/sh", "-c", R"(exec "$0" batch calls.jsonl <&-)", tavrel_program()}}, 60s));
  // From June 2026 the next midnight on 1 January is that of 2027. The second answer shows that
  // the file was read past its first line.
  EXPECT_EQ(result.output, R"({"result": "2027-01-01 00:00:00"})"
                           "\n"
                           R"({"error": "Unknown call 'nope.x'"})"
                           "\n");
  EXPECT_EQ(result.exit_code, 1) << result.errors;
}

/// Runs `line` in a shell, where `$0` is the program.
ProcessResult run_in_shell(const std::string& line) {
  // The time limit turns a program that does not end into a failed test instead of a stuck one.
  return run(system_runner().run({.argv = {"/bin/sh", "-c", line, tavrel_program()}}, 170s));
}

// Each of these once kept the program busy for minutes, or without end.
TEST(Program, AnswersAtOnceInputThatWouldCostItWithoutBound) {
  // A near name is searched at a cost of the product of the lengths, which these make vast.
  const std::string name(6'000'000, 'c');
  // An unknown call is compared with known ones to suggest a near name. Against the 13 letters of
  // corvath.spawn alone, 6,000,000 letters make 78 million steps, so a length so far off must be
  // ruled out first.
  put_file("long_call.jsonl", dump_line({{"call", name}}) + "\n");
  // The same length reaches the search for a near action, which is made on another path: the call
  // is known and the unknown name is inside its command.
  put_file("long_action.jsonl",
           dump_line({{"call", "corvath.spawn"},
                      {"args", spawn_arguments("file_edit", {{"action", name}})}}) +
               "\n");
  // Here the long name is a key of the job, so it is compared with the names of the job's fields.
  put_file("long_key.jsonl",
           dump_line({{"call", "scheduler.add_job"},
                      {"args", {{"job", {{"schedule", "0 7 * * *"}, {name, 1}}}}}}) +
               "\n");
  // Read as input and appended to as output: each answer would add another line to read, and the
  // batch would not come to an end.
  put_file("calls.jsonl", R"({"call": "cron.next_occurrence", "args": {"expression": "* * * * *"}})"
                          "\n");
  // A shell's line, the exit status, and what the program said.
  const std::tuple<const char*, int, const char*> cases[] = {
      {R"("$0" batch long_call.jsonl)", 1, "Unknown call 'ccc"},
      {R"("$0" batch long_action.jsonl)", 1, "Unknown action: ccc"},
      // A key that is near no field is no slip, and is passed over.
      {R"("$0" batch long_key.jsonl)", 0, R"("schedule": "0 7 * * *")"},
      // Its answers would be read back as calls.
      {R"("$0" batch calls.jsonl >> calls.jsonl)", 2, "The input is the output: calls.jsonl"},
      {R"("$0" batch < calls.jsonl >> calls.jsonl)", 2, "The input is the output: -"},
  };
  for (const auto& [line, exit_code, said] : cases) {
    const ProcessResult result = run_in_shell(line);
    // The refused redirections give 2, before any call has run; the long names give the status of
    // ordinary calls.
    EXPECT_EQ(result.exit_code, exit_code) << line << "\n" << result.errors;
    EXPECT_THAT(result.output + result.errors, HasSubstr(said)) << line;
  }
  // The refusal comes before the file is changed, so the calls are still there to be used again.
  EXPECT_THAT(read_bytes("calls.jsonl"), testing::StartsWith(R"({"call": "cron)"));
  // A different output file is fine. Because of &&, the status is 0 only if both the batch and cat
  // succeeded.
  EXPECT_EQ(run_in_shell(R"("$0" batch calls.jsonl > answers && cat answers)").exit_code, 0);
}

// Processes that share a store take turns by its lock.
TEST(Program, SkillsThatSaveTheirStateAtOnceKeepEveryKey) {
  // Saving one key means reading the state file, adding the key and writing the file back. Each
  // run does so 50 times, with keys that begin with its own number, so no two runs save the same
  // key and a missing one can only have been overwritten.
  const fs::path script = put_file("counter.py", R"(async def run(ctx, params):
    for i in range(50):
        ctx.save_state(f"k{params['n']}_{i}", i)
)");
  // A lost key depends on timing, so the race is run three times to make it likelier to show.
  for (int round = 0; round < 3; ++round) {
    // The keys have the same names in each round, so a state left over from the last one would
    // hide a loss.
    fs::remove(home_dir() / ".tavrel/skill_state/counter.json");
    std::vector<std::unique_ptr<ChildProcess>> runs;
    // All eight are started before the first is waited for; waiting inside this loop would run
    // them one after another.
    for (int n = 0; n < 8; ++n) {
      runs.push_back(std::make_unique<ChildProcess>(Command{
          .argv = {tavrel_program(), "skarn.run", "skill_name=counter",
                   "script_path=" + script.string(), fmt::format("params:={{\"n\": {}}}", n)}}));
    }
    for (auto& skill : runs) {
      // The output is read to its end before the wait, so that a child cannot block on a full pipe
      // while this process waits for it to exit.
      run(skill->output().read_all());
      EXPECT_EQ(run(skill->wait()), 0);
    }
    const Json state = parse_json(read_bytes(home_dir() / ".tavrel/skill_state/counter.json"));
    // 8 runs with 50 keys each make 400, and two overlapping updates would leave fewer.
    EXPECT_EQ(state.size(), 400U) << "round " << round;
  }
}

// What a command leaves in the background may hold its pipes open for long after it ended.
TEST(Program, ASkillsShellCommandEndsWithTheShell) {
  // The background sleep inherits both pipes and keeps them open for 30 s, longer than the limit
  // of 10 s. Waiting for the end of the pipes would therefore run into the limit, though the shell
  // itself ends after 0.2 s.
  const fs::path script = put_file("s.py", R"(async def run(ctx, params):
    return {"said": await ctx.shell("sleep 30 & echo said; echo warned >&2; sleep 0.2", 10)}
)");
  const ProcessResult result =
      run_tavrel({"skarn.run", "skill_name=s", "script_path=" + script.string()});
  // What was said before the shell ended is still collected: the standard output with its line
  // feed, another line feed, then the standard error without its own.
  EXPECT_EQ(parse_json(result.output)["result"]["said"], "said\n\nwarned") << result.errors;
  EXPECT_EQ(result.exit_code, 0);
}

// As `nohup` starts it, a hang-up must not end it.
TEST(Program, KeepsIgnoringASignalThatItWasStartedToIgnore) {
  // The line is run by the shell before it starts the program. An ignored signal stays ignored
  // across exec, so the program begins with SIGHUP ignored and must not install a handler over
  // that.
  Batch batch("trap '' HUP");
  const Json next = {{"expression", "0 0 1 1 *"}, {"after", "2026-06-01 00:00:00"}};
  // Besides giving a value to compare with, this answer proves that the program is up and has set
  // up its signals. A signal sent earlier might reach it before that and prove nothing.
  ASSERT_EQ(batch.call("cron.next_occurrence", next), Json({{"result", "2027-01-01 00:00:00"}}));
  ASSERT_EQ(::kill(batch.pid(), SIGHUP), 0);
  // The same call after the signal must give the same answer, which a program that was ending
  // could not give.
  EXPECT_EQ(batch.call("cron.next_occurrence", next), Json({{"result", "2027-01-01 00:00:00"}}));
  EXPECT_EQ(batch.finish(), 0);
}

/// Whether `whole` has every member of `part`, recursively, with the same values.
bool includes(const Json& whole, const Json& part) {
  // Anything but an object, arrays included, must be equal as a whole; only objects may have more
  // members than asked for. So {"type": "reply", "chat_id": 7} includes {"chat_id": 7}, while [1,
  // 2] does not include [1].
  if (!part.is_object()) return whole == part;
  return whole.is_object() && std::ranges::all_of(part.items(), [&](const auto& member) {
           // The member is looked for first, because reading a missing one from a constant object
           // is undefined. An empty part asks for nothing and is included in any object.
           return whole.contains(member.key()) && includes(whole[member.key()], member.value());
         });
}

/// Calls whose work goes on after their answers, in a batch whose input ends at once.
struct StartedWork {
  const char* name;
  std::vector<Json> lines;
  Json last_line;  ///< Some of its members.
  // What the whole batch gives, which is 1 when work done after the answers failed, even if each
  // answer itself was good.
  int exit_code = 0;
  // Whether the program finds a key for the provider in its environment.
  bool keyed = true;
};

// The end of the input is no order to stop: the batch must first answer what it has read and see
// through what its calls started. The first half checks the answers, the second the events that
// come after them.
TEST(Program, ABatchAnswersEveryCallThatItReadBeforeItsInputEnded) {
  put_file("a.txt", "hello");
  const Json read = spawn_arguments("file_edit", {{"action", "read"}, {"path", "a.txt"}});
  // One call at once, one with an id and one without, since the program handles the last two in
  // different ways and either could be dropped at the end.
  const std::string input =
      dump_line({{"call", "corvath.list_active"}}) + "\n" +
      dump_line({{"id", 1}, {"call", "corvath.spawn"}, {"args", read}}) + "\n" +
      dump_line({{"call", "corvath.spawn"}, {"args", read}});  // The last line has no line feed.
  // Four ways to name standard input, the first being to give no name at all. All must read the
  // same pipe to its end.
  for (const char* name : {"", "-", "/dev/stdin", "/dev/fd/0"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> arguments = {"batch"};
    if (*name != '\0') arguments.emplace_back(name);
    const auto result = run_tavrel(arguments, input);
    const auto answers = split_lines(result.output);
    ASSERT_EQ(answers.size(), 3U) << result.output << result.errors;
    std::string spawned;
    for (const std::string_view answer : answers) {
      // Only the two reads contain the file's text. Their order is not fixed, as the call with an
      // id runs beside the others, so they are told apart by that id and not by position.
      if (const Json line = parse_json(answer); contains(answer, "hello")) {
        spawned += line.contains("id") ? "with an id, " : "without, ";
      }
    }
    EXPECT_THAT(spawned, AllOf(HasSubstr("with an id"), HasSubstr("without")));
    EXPECT_EQ(result.exit_code, 0) << result.errors;
  }

  // What the calls started and goes on after their answers ends too.
  const HttpServer provider([](const ReceivedRequest& request) {
    const std::string prompt = value_text(request.json()["messages"][0]["content"]);
    return prompt == "Fail" ? refusal(400) : model_reply(says("Hello back."));
  });
  use_as_provider(provider);
  const auto line = [](const std::string& call, const Json& args = Json::object()) {
    return Json({{"call", call}, {"args", args}});
  };
  // A job whose time of 1 is long past, so that it is due as soon as the scheduler starts.
  const auto job = [&](const char* prompt) {
    return std::vector{
        line("scheduler.add_job",
             {{"job", {{"id", "j"}, {"job_type", "once"}, {"next_run", 1}, {"prompt", prompt}}}}),
        line("scheduler.start")};
  };
  const auto worker = [&](const char* prompt) {
    return std::vector{line("brannock.submit", {{"task", {{"id", "w"}, {"prompt", prompt}}}})};
  };
  // The address goes into the metadata under the key of that bridge and must come back in the
  // reply, or the reply could not be delivered.
  const auto message = [&](const char* bridge, const char* text, const char* address_key) {
    return std::vector{line(fmt::format("{}.start", bridge)),
                       line(fmt::format("{}.receive", bridge),
                            {{"text", text}, {"metadata", {{address_key, 7}}}})};
  };
  const std::string not_initialized =
      "⚠️ Tavrel agent is not initialized. Please check the web UI and ensure an API key is "
      "configured.";
  // Each kind of work appears with a good and a failing end. The message without a key is the
  // exception that leaves the status at 0: the sender does get a reply, which tells him what to
  // set up.
  const StartedWork cases[] = {
      {.name = "a Telegram message",
       .lines = message("pellory", "Hello there", "chat_id"),
       .last_line = {{"event", "pellory"},
                     {"data", {{"type", "reply"}, {"text", "Hello back."}, {"chat_id", 7}}}}},
      {.name = "a Discord message",
       .lines = message("vashtig", "Hello there", "channel_id"),
       .last_line = {{"event", "vashtig"},
                     {"data", {{"type", "reply"}, {"text", "Hello back."}, {"channel_id", 7}}}}},
      {.name = "a message without a key",
       .lines = message("pellory", "Hello there", "chat_id"),
       .last_line = {{"data", {{"type", "reply"}, {"text", not_initialized}}}},
       .keyed = false},
      {.name = "a message that the agent fails to answer",
       .lines = message("vashtig", "Fail", "channel_id"),
       .last_line = {{"data", {{"text", "⚠️ API error: HTTP 400: No."}}}},
       .exit_code = 1},
      {.name = "a sub-agent",
       .lines = worker("Go"),
       .last_line = {{"event", "brannock"},
                     {"data", {{"state", "completed"}, {"result", "Hello back."}}}}},
      {.name = "a failing sub-agent",
       .lines = worker("Fail"),
       .last_line = {{"data", {{"state", "failed"}}}},
       .exit_code = 1},
      {.name = "a job",
       .lines = job("Go"),
       .last_line = {{"event", "scheduler"},
                     {"data",
                      {{"type", "scheduler_job_completed"},
                       {"execution", {{"success", true}, {"result", "Hello back."}}}}}}},
      {.name = "a failing job",
       .lines = job("Fail"),
       .last_line = {{"data", {{"execution", {{"success", false}}}}}},
       .exit_code = 1},
  };
  for (const StartedWork& work : cases) {
    SCOPED_TRACE(work.name);
    if (!work.keyed) ::unsetenv("ANTHROPIC_API_KEY");
    std::string calls;
    // The input ends right after the last call, before the work it started can be done.
    for (const Json& call : work.lines) calls += dump_line(call) + "\n";
    const auto result = run_tavrel({"batch"}, calls);
    // Puts the key back for the next case, and does so before the assertions, some of which would
    // leave the test.
    use_as_provider(provider);

    const auto lines = split_lines(result.output);
    ASSERT_FALSE(lines.empty()) << result.errors;
    // The event of the finished work comes last, after the answers to all calls. Only the members
    // that matter are compared, since others, such as times, differ from run to run.
    EXPECT_TRUE(includes(parse_json(lines.back()), work.last_line)) << result.output;
    EXPECT_EQ(result.exit_code, work.exit_code) << result.errors;
    if (work.lines.front()["call"] == "scheduler.add_job") {
      // The path is relative, so this relies on the home directory being the current one.
      const Json store = parse_json(read_bytes(".tavrel/scheduler.json"));
      ASSERT_EQ(store["executions"].size(), 1U) << "Recorded once, not also as interrupted";
      EXPECT_EQ(store["executions"][0]["success"], work.exit_code == 0);
      // The next job has the same id and counts executions from zero, so it needs a fresh store.
      fs::remove(".tavrel/scheduler.json");
    }
  }
}

/// The program, with its output read by nobody.
/// Runs a program whose standard output and error are pipes that nobody reads.
constexpr const char* CLOSED_FIRST = R"(import os, signal, sys
read, write = os.pipe()
os.close(read)
os.dup2(write, 1)
os.dup2(write, 2)
signal.signal(signal.SIGPIPE, signal.SIG_DFL)
os.execv(sys.argv[1], sys.argv[1:])
)";

// A command whose output loses its reader, and whether a worker is running when that happens.
struct Unread {
  const char* name;
  std::vector<std::string> arguments;
  std::string input;
  bool waits_for_its_worker = true;
};

TEST(Program, EndsInOrderWhenItsOutputIsClosed) {
  const std::string program = installation_dir() / "bin" / "tavrel";
  // A worker that would sleep for ten minutes, so it cannot end by itself while the test watches
  // it.
  const Json busy = spawn_arguments("custom", {{"action", "run_inline"}, {"code", BUSY}});
  const Json job = {{"name", "n"}, {"prompt", "p"}, {"job_type", "once"}};
  // The first two rows are started with open pipes, which the test closes once the worker runs. In
  // the last, Python ties the program's streams to a pipe without a reader and then becomes the
  // program. It also restores the default action of SIGPIPE, because Python ignores that signal
  // and the program would inherit this, which would make the case easier than real use.
  const Unread cases[] = {
      {.name = "a call",
       .arguments = {program, "corvath.spawn", "task:=" + dump_line(busy["task"])}},
      {.name = "a batch",
       .arguments = {program, "batch"},
       .input = dump_line({{"call", "corvath.spawn"}, {"args", busy}}) + "\n"},
      // Closed before it starts, since the answer could otherwise come first.
      {.name = "a call that ends at once",
       .arguments = {"python3", "-c", CLOSED_FIRST, program, "scheduler.add_job",
                     "job:=" + dump_line(job)},
       .waits_for_its_worker = false},
  };
  for (const Unread& unread : cases) {
    SCOPED_TRACE(unread.name);
    // Started directly and not through run_tavrel, since the test has to drop its ends of the
    // pipes while the program runs.
    ChildProcess child({.argv = unread.arguments});
    run(child.input().write(unread.input));
    // The worker must be running before the pipes are closed, or its being stopped would show
    // nothing. 0 stands for a case without a worker.
    const pid_t worker = unread.waits_for_its_worker ? wait_for_pid("pid") : 0;
    // Standard error is closed too, so that no report of the closed output can be written.
    child.output() = StreamReader();
    child.errors() = StreamReader();
    // An exit of its own with status 1, after tidying up. Death by SIGPIPE would show as a
    // negative number and could leave the worker behind.
    EXPECT_EQ(run(child.wait()), 1);
    if (worker != 0) EXPECT_TRUE(eventually([&] { return !is_running(worker); }));
    // Clears the way for the next case's wait; where no such file was made, removing it does
    // nothing.
    fs::remove("pid");
  }
}

}  // namespace
}  // namespace tavrel::test
