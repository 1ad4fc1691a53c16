#include "support/program.h"

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <map>

#include "support/expect.h"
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

Json spawn_arguments(const char* worker_type, const Json& command) {
  return {{"task", {{"worker_type", worker_type}, {"command", command}}}};
}

TEST(Program, PrintsTheResultOfOneCall) {
  put_file("note.txt", "héllo");
  const auto result = run_tavrel(
      {"corvath.spawn",
       R"(task:={"worker_type": "file_edit", "command": {"action": "read", "path": "note.txt"}})"});
  EXPECT_EQ(result.exit_code, 0) << result.errors;
  EXPECT_THAT(result.output, testing::StartsWith("{\n  \"task_id\""));
  EXPECT_EQ(parse_json(result.output)["output"]["content"], "héllo");
  EXPECT_TRUE(fs::is_empty(fs::temp_directory_path()));
}

TEST(Program, TakesBackTheNamesThatItListsAndThoseOnItsCommandLine) {
  put_file("caf\xe9.txt", "x");
  const auto listed = run_tavrel(
      {"corvath.spawn", R"(task:={"worker_type": "file_edit", "command": {"action": "list"}})"});
  EXPECT_THAT(listed.output, HasSubstr(R"("path": "caf\udce9.txt")"));
  const auto read = run_tavrel(
      {"corvath.spawn", R"(task:={"worker_type": "file_edit", "command": {"action": "read",)"
                        R"( "path": "caf\udce9.txt"}})"});
  EXPECT_EQ(read.exit_code, 0) << read.output;
  EXPECT_EQ(parse_json(read.output)["output"]["content"], "x");
  put_file("w\xe9/y.txt", "y");
  const auto within = run_tavrel(
      {"corvath.spawn", R"(task:={"worker_type": "file_edit", "working_dir": ")" +
                            fs::current_path().native() +
                            R"(/w\udce9", "command": {"action": "read", "path": "y.txt"}})"});
  EXPECT_EQ(parse_json(within.output)["output"]["content"], "y") << within.output;

  put_file("sk\xe9.py", "async def run(ctx, params):\n    return {'file': __file__}\n");
  const auto skill = run_tavrel(
      {"skarn.run", "skill_name=demo", "script_path=" + fs::absolute("sk\xe9.py").native()});
  EXPECT_EQ(skill.exit_code, 0) << skill.output;
  EXPECT_THAT(skill.output, HasSubstr(R"(/sk\udce9.py")"));
}

TEST(Program, TellsFailureFromWrongUsage) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string text;
  };
  const Case cases[] = {
      {.arguments = {"--help"}, .status = 0, .text = "corvath    Runs"},
      {.arguments = {"corvath", "--help"}, .status = 0, .text = "corvath.list_results [limit:=20]"},
      {.arguments = {"nubrec", "--help"},
       .status = 0,
       .text = "nubrec.type_into label_text value [offset_x:=200] [offset_y:=0] "
               "[clear_first:=true] [region:=null]"},
      {.arguments = {"orvane", "--help"}, .status = 0, .text = "On Linux it reads windows"},
      {.arguments = {"corvath.get_result", "task_id=nope"}, .status = 1, .text = "null"},
      {.arguments = {"scheduler.get_job", "job_id=nope"}, .status = 1, .text = "null"},
      {.arguments = {"cron.next_occurrence", "expression=0 7 * * *", "after=2025-02-30 07:00:00"},
       .status = 1,
       .text = "'2025-02-30 07:00:00' is a time that does not exist"},
      {.arguments = {"corvath.spawn", R"(task:={"worker_type": "x"})"},
       .status = 1,
       .text = "Unknown worker type: x"},
      {.arguments = {"corvath.spawn", R"(task:={"worker_type": "file_edt"})"},
       .status = 1,
       .text = "Unknown worker type: file_edt; did you mean 'file_edit'?"},
      {.arguments = {"corvath.cancel", "task_id=a=b"}, .status = 1, .text = "false"},
      {.arguments = {}, .status = 2, .text = "Usage:"},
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
      {.arguments = {"corvath.spawn", R"(task:={"worker_type": "file_edit", "bogus": 1})"},
       .status = 2,
       .text = "Unknown parameter 'task.bogus'"},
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
      {.arguments = {"corvath.list_results", "size:=3"},
       .status = 2,
       .text = "Unknown parameter 'size'\n"},
      {.arguments = {"corvath.list_results", "limt:=3"},
       .status = 2,
       .text = "Unknown parameter 'limt': did you mean 'limit'?"},
      {.arguments = {"corvath.list_results", "3"},
       .status = 2,
       .text = "neither name=text nor name:=json"},
      {.arguments = {"batch", "missing.jsonl"}, .status = 2, .text = "missing.jsonl"},
  };
  for (const auto& [arguments, status, text] : cases) {
    const auto result = run_tavrel(arguments);
    EXPECT_EQ(result.exit_code, status) << join(arguments, " ");
    EXPECT_THAT(result.output + result.errors, HasSubstr(text));
  }
}

TEST(Program, TheHelpListsEachWorkerActionWithItsParameters) {
  const auto result = run_tavrel({"corvath", "--help"});
  EXPECT_EQ(result.exit_code, 0) << result.errors;
  for (
      const char* line : {
          R"(edit: path (text) = "", edits (array of {find: text, replace: text, all: true or false}) = [])",
          R"(diff: file_a (text) = "", file_b (text) = "")",
          R"(grep: path (text) = "." — a directory or a file, regex (text) = "", file_pattern (text) = "*", )",
          R"(summarize: path (text) = "")",
          R"(run_function: path (text) = "", function (text) = "main", args (object or null) = null)",
      }) {
    EXPECT_THAT(result.output, HasSubstr(line));
  }
}

TEST(Program, TheHelpListsEveryFieldOfATaskAndOfAJob) {
  const std::pair<const char*, std::vector<const char*>> cases[] = {
      {"corvath",
       {"id (text) = a new identifier\n", R"(worker_type (text) = "shell")",
        "priority (0, 1, 2 or 3) = 1", "timeout (seconds) = 60.0 — how long",
        "working_dir (text or null) = null", "env (object of text) = {}"}},
      {"scheduler",
       {"description (text) = \"\"\n", "interval_seconds (whole seconds) = 0",
        "model_key (text or null) = null", "spawn_worker (true or false) = true",
        "next_run (number) = 0.0 — seconds since the epoch", "max_runs (integer) = 0",
        "metadata (object) = {}"}},
  };
  for (const auto& [component, lines] : cases) {
    const auto result = run_tavrel({component, "--help"});
    EXPECT_EQ(result.exit_code, 0) << result.errors;
    for (const char* line : lines) EXPECT_THAT(result.output, HasSubstr(line)) << component;
  }
}

TEST(Program, AWorkerRefusesAMemberItsActionDoesNotTakeAndChangesNothing) {
  put_file("a.txt", "alpha beta");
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

TEST(Program, RefusesAtOnceAStoreThatIsNoRegularFileAndNamesIt) {
  const fs::path store = home_dir() / ".tavrel";
  put_file(store / "skills/state.py",
           "async def run(ctx, params):\n    ctx.save_state('k', 1)\n    return {}\n");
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
    fs::create_directories(pipe.parent_path());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const ProcessResult ended = run_tavrel(call);
    EXPECT_THAT(ended.output + ended.errors, HasSubstr("Not a file: " + pipe.native())) << file;
    EXPECT_TRUE(fs::is_fifo(pipe)) << file;
    fs::remove(pipe);
  }
}

TEST(Program, LogsOnlyWarningsUnlessAskedForMore) {
  const std::vector<std::string> list = {
      "corvath.spawn", R"(task:={"worker_type": "file_edit", "command": {"action": "list"}})"};
  const auto quiet = run_tavrel(list);
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.errors, "");
  std::vector<std::string> told = list;
  told.insert(told.begin(), {"--log-level", "info"});
  EXPECT_THAT(run_tavrel(told).errors, HasSubstr("Corvath cleaned up"));
}

TEST(Program, ABatchAnswersEveryLineAndGoesOnAfterABadOne) {
  const std::pair<std::string, std::string> exchanges[] = {
      {"not json", R"({"error": "Invalid JSON)"},
      {"[]", "must be an object"},
      {R"({"call": "corvath.fly"})", "corvath.fly"},
      {R"({"call": "corvath.list_active", "arg": {}})", "'arg'"},
      {R"({"call": "corvath.list_active", "args": {"a\u0000b": 1}})", R"('a\u0000b'"})"},
      {R"({"call": "corvath.spawn", "args": {"task": {"timeout": "9"}}})", "'task.timeout'"},
      {R"({"call": "corvath.list_active"})", R"({"result": []})"},
  };
  std::string input;
  for (const auto& [line, answer] : exchanges) input += "\n\n" + line;

  const auto result = run_tavrel({"batch", put_file("calls.jsonl", input)});
  const auto answers = split_lines(result.output);
  ASSERT_EQ(answers.size(), std::size(exchanges));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_THAT(answers[i], HasSubstr(exchanges[i].second));
  }
  EXPECT_EQ(result.exit_code, 1);
}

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
  EXPECT_EQ(run_tavrel({"batch"}, asked + "\n" + asked + "\n").exit_code, 0);
  const auto mixed = run_tavrel({"batch"}, failed + "\n" + asked + "\n");
  EXPECT_EQ(mixed.output, "{\"result\": false}\n{\"result\": false}\n");
  EXPECT_EQ(mixed.exit_code, 1);
}

TEST(Program, ABatchAnswersAtOnceAndKeepsItsComponents) {
  Batch batch;
  const Json spawned =
      batch.call("corvath.spawn", spawn_arguments("file_edit", {{"action", "list"}}));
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
  EXPECT_EQ(split_lines(result.errors).size(), 1U) << result.errors;
}

TEST(Program, ABatchRunsCallsWithAnIdSideBySide) {
  Batch batch;
  batch.send_with_id("slow", "corvath.spawn",
                     spawn_arguments("custom", {{"action", "run_inline"}, {"code", BUSY}}));
  wait_for_pid("pid");
  const Json active = batch.call("corvath.list_active")["result"];
  ASSERT_EQ(active.size(), 1U) << active;
  batch.send_with_id(7, "corvath.cancel", {{"task_id", active[0]["id"]}});

  std::map<std::string, Json> answers;
  for (int i = 0; i < 2; ++i) {
    const Json answer = batch.next_line();
    answers[dump_line(answer["id"])] = answer;
  }
  EXPECT_EQ(answers["7"], parse_json(R"({"id": 7, "result": true})"));
  EXPECT_EQ(answers[R"("slow")"]["result"]["status"], "failed");  // Its worker was stopped.
  EXPECT_EQ(batch.finish(), 1);
}

TEST(Program, LeavesNoWorkerBehindHoweverItIsEnded) {
  const std::string busy = BUSY;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    Batch batch;
    batch.send("corvath.spawn",
               spawn_arguments("custom", {{"action", "run_inline"}, {"code", busy}}));
    const pid_t worker = wait_for_pid("pid");
    // By the signal itself, as a shell sees it, and not after a grace that has run out.
    EXPECT_EQ(batch.finish(signal), -signal);
    EXPECT_TRUE(eventually([&] { return !is_running(worker); })) << signal;
    fs::remove("pid");
  }
}

TEST(Program, ReadsItsBatchFileWhenItWasStartedWithoutAStandardInput) {
  put_file("calls.jsonl", R"({"call": "cron.next_occurrence", "args": {"expression": "0 0 1 1 *", )"
                          R"("after": "2026-06-01 00:00:00"}})"
                          "\n"
                          R"({"call": "nope.x"})"
                          "\n");
  const auto result = run(system_runner().run(
      {.argv = {"/bin/sh", "-c", R"(exec "$0" batch calls.jsonl <&-)", tavrel_program()}}, 60s));
  EXPECT_EQ(result.output, R"({"result": "2027-01-01 00:00:00"})"
                           "\n"
                           R"({"error": "Unknown call 'nope.x'"})"
                           "\n");
  EXPECT_EQ(result.exit_code, 1) << result.errors;
}

// As `nohup` starts it, a hang-up must not end it.
TEST(Program, KeepsIgnoringASignalThatItWasStartedToIgnore) {
  Batch batch("trap '' HUP");
  const Json next = {{"expression", "0 0 1 1 *"}, {"after", "2026-06-01 00:00:00"}};
  ASSERT_EQ(batch.call("cron.next_occurrence", next), Json({{"result", "2027-01-01 00:00:00"}}));
  ASSERT_EQ(::kill(batch.pid(), SIGHUP), 0);
  EXPECT_EQ(batch.call("cron.next_occurrence", next), Json({{"result", "2027-01-01 00:00:00"}}));
  EXPECT_EQ(batch.finish(), 0);
}

TEST(Program, ABatchAnswersEveryCallThatItReadBeforeItsInputEnded) {
  put_file("a.txt", "hello");
  const Json read = spawn_arguments("file_edit", {{"action", "read"}, {"path", "a.txt"}});
  const std::string input =
      dump_line({{"call", "corvath.list_active"}}) + "\n" +
      dump_line({{"id", 1}, {"call", "corvath.spawn"}, {"args", read}}) + "\n" +
      dump_line({{"call", "corvath.spawn"}, {"args", read}});  // The last line has no line feed.
  for (const char* name : {"", "-", "/dev/stdin", "/dev/fd/0"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> arguments = {"batch"};
    if (*name != '\0') arguments.emplace_back(name);
    const auto result = run_tavrel(arguments, input);
    const auto answers = split_lines(result.output);
    ASSERT_EQ(answers.size(), 3U) << result.output << result.errors;
    std::string spawned;
    for (const std::string_view answer : answers) {
      if (const Json line = parse_json(answer); contains(answer, "hello")) {
        spawned += line.contains("id") ? "with an id, " : "without, ";
      }
    }
    EXPECT_THAT(spawned, AllOf(HasSubstr("with an id"), HasSubstr("without")));
    EXPECT_EQ(result.exit_code, 0) << result.errors;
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

struct Unread {
  const char* name;
  std::vector<std::string> arguments;
  std::string input;
  bool waits_for_its_worker = true;
};

TEST(Program, EndsInOrderWhenItsOutputIsClosed) {
  const std::string program = installation_dir() / "bin" / "tavrel";
  const Json busy = spawn_arguments("custom", {{"action", "run_inline"}, {"code", BUSY}});
  const Json job = {{"name", "n"}, {"prompt", "p"}, {"job_type", "once"}};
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
    ChildProcess child({.argv = unread.arguments});
    run(child.input().write(unread.input));
    const pid_t worker = unread.waits_for_its_worker ? wait_for_pid("pid") : 0;
    // Standard error is closed too, so that no report of the closed output can be written.
    child.output() = StreamReader();
    child.errors() = StreamReader();
    EXPECT_EQ(run(child.wait()), 1);
    if (worker != 0) EXPECT_TRUE(eventually([&] { return !is_running(worker); }));
    fs::remove("pid");
  }
}

}  // namespace
}  // namespace tavrel::test
