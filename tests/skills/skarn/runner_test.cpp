#include <csignal>

#include "skills/skarn/fixture.h"
#include "support/processes.h"
#include "support/program.h"

namespace tavrel::skarn {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

TEST_F(Skarn, ReportsTheScriptsMappingItsLogAndItsFiles) {
  PythonSkillResult result = passes(R"(
    ctx.log("hello")
    os.mkdir(os.path.dirname(ctx.write_file("a.txt", "é")) + "/folder")
    return {"got": params, "name": __name__, "kept": __name__ in sys.modules, "odd": {1}}
)",
                                    {{"n", {1, 2.5, nullptr}}});
  const std::string file = output / "a.txt";
  EXPECT_THAT(messages(result),
              ElementsAre("Starting skill: demo", "hello", "Wrote file: " + file + " (1 chars)"));
  EXPECT_THAT(log.lines(), Contains("info tavrel.skills.skarn: [demo] Browser closed"));

  result.logs.clear();
  result.duration = 456ms;
  EXPECT_EQ(dump_line(result.to_dict()),
            R"({"success": true, "skill_name": "demo", "result": {"got": {"n": [1, 2.5, null]}, )"
            R"("name": "tavrel_skill_demo", "kept": false, "odd": "{1}"}, "error": null, )"
            R"("logs": [], "duration_seconds": 0.46, "output_files": [")" +
                file + "\"]}");
}

TEST_F(Skarn, TurnsEveryOutcomeIntoAResult) {
  struct Case {
    std::string source;
    Json success;
    Json result;
    std::string error;
    std::size_t log_lines = 0;
  };
  const std::string entry = "async def run(ctx, params): ";
  const std::vector<Case> cases = {
      {.source = entry + "return 41",
       .success = true,
       .result = {{"result", "41"}},
       .log_lines = 1},
      // Same size, same second.
      {.source = entry + "return 42",
       .success = true,
       .result = {{"result", "42"}},
       .log_lines = 1},
      {.source = entry + "pass", .success = true, .result = {{"result", "None"}}, .log_lines = 1},
      {.source = entry + "return {'success': 0}",
       .success = 0,
       .result = {{"success", 0}},
       .log_lines = 1},
      {.source = entry + "return {'success': 'no'}",
       .success = "no",
       .result = {{"success", "no"}},
       .log_lines = 1},
      {.source = "import enum\nclass Done(enum.Flag):\n  NOT = 0\n" + entry +
                 "return {'success': Done.NOT, 'n': float('nan')}",
       .success = false,
       .result = {{"success", "Done.NOT"}, {"n", "nan"}},
       .log_lines = 1},
      {.source = entry + "return {'success': float('nan')}",
       .success = true,
       .result = {{"success", "nan"}},
       .log_lines = 1},
      {.source = "class Bad:\n  def __bool__(self): raise ValueError('which?')\n" + entry +
                 "return {'success': Bad()}",
       .success = false,
       .error = "ValueError: which?",
       .log_lines = 2},
      {.source = entry + "raise ValueError('bad')",
       .success = false,
       .error = "ValueError: bad",
       .log_lines = 2},
      {.source = entry + "ctx.log(b'x')",
       .success = false,
       .error = "TypeError: Expected str, got bytes",
       .log_lines = 2},
      {.source = entry + "d = {}; d[1] = d; return d",
       .success = false,
       .error = "RecursionError: ",
       .log_lines = 2},
      {.source = "def (", .success = false, .error = "SyntaxError: ", .log_lines = 1},
      {.source = "x = 1",
       .success = false,
       .error = "Skill must define 'async def run(ctx, params) -> dict'",
       .log_lines = 0},
      {.source = "def run(c, p): pass",
       .success = false,
       .error = "run() must be an async function (async def",
       .log_lines = 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.source);
    install("demo", row.source);
    const PythonSkillResult result = run(runner.run("demo", Json::object()));
    EXPECT_EQ(result.success, row.success);
    EXPECT_EQ(result.result, row.result);
    EXPECT_EQ(result.error.has_value(), !row.error.empty());
    EXPECT_THAT(result.error.value_or(""), StartsWith(row.error));
    EXPECT_EQ(result.logs.size(), row.log_lines);
  }
  EXPECT_THAT(log.lines(), Contains(testing::AllOf(
                               StartsWith("error tavrel.skills.skarn: Python skill demo failed:\n"),
                               HasSubstr("demo.py\", line 1"), HasSubstr("ValueError: bad"))));
}

TEST_F(Skarn, TouchesNothingForAMissingScriptOrANameThatLeavesItsDirectory) {
  const std::string script = test::put_file("x.py", "async def run(ctx, params): pass");
  EXPECT_EQ(run(runner.run("none", Json::object())).error,
            "Script not found: " + (home_dir() / ".tavrel/skills/none.py").string());
  for (const std::string& name :
       std::vector<std::string>{"", ".", "..", "../../x", "a\\b", std::string("x\0y", 3)}) {
    EXPECT_THAT(run(runner.run(name, Json::object(), script)).error.value_or(""),
                StartsWith("Invalid skill name"));
  }
  EXPECT_THROW(run(runner.run("x", nullptr, script)), TypeError);
  EXPECT_FALSE(fs::exists(home_dir() / ".tavrel"));
}

TEST_F(Skarn, LoadsAScriptFromAnyPathWithTheModulesBesideIt) {
  test::put_file("away/neighbour.py", "VALUE = 5");
  const std::string source = R"(
import asyncio, decimal, neighbour, os, sys
from tavrel.skills.skarn import TavrelContext
asyncio.get_running_loop()
decimal.getcontext().prec = neighbour.VALUE
async def run(ctx: TavrelContext, params):
    return decimal.getcontext().prec, sys.path.count(os.path.dirname(__file__))
)";
  for (const char* name : {"away/one.py", "away/two.py"}) {
    const auto result = run(runner.run("demo", Json::object(), test::put_file(name, source)));
    EXPECT_EQ(result.result, Json({{"result", "(5, 1)"}})) << result.error.value_or("");
  }
  test::put_file("script.txt", source);
  EXPECT_EQ(run(runner.run("demo", Json::object(), "script.txt")).error,
            "Failed to load module from script.txt");
}

TEST_F(Skarn, AnExitReachesTheCallerAfterTheCleanUpAndTheHostLivesOn) {
  EXPECT_EQ(test::error_from<ScriptExit>([&] { run(start("  sys.exit(3)")); }), "SystemExit: 3");
  EXPECT_THAT(log.lines(), Contains(HasSubstr("Browser closed")));
  EXPECT_THROW(run(start(R"(
    async def leave(): sys.exit()
    await asyncio.gather(leave())
)")),
               ScriptExit);
  EXPECT_THROW(run(start("  raise asyncio.CancelledError")), Cancelled);
  passes("  await asyncio.sleep(0.01)");
}

TEST_F(Skarn, ScriptsAreOrdinaryAsyncioCode) {
  passes(R"(
    task = asyncio.create_task(ctx.shell("echo task"))
    child = await asyncio.create_subprocess_exec("echo", "child", stdout=asyncio.subprocess.PIPE)
    results = await asyncio.gather(
        task, asyncio.sleep(0.02, "timer"), child.communicate(),
        asyncio.wait_for(ctx.shell("echo waited"), 60),
        asyncio.to_thread(lambda: __import__("time").sleep(0.02) or "thread"))
    assert results == ["task", "timer", (b"child\n", None), "waited", "thread"], results

    with raises(RuntimeError, "host's event loop"):
        await asyncio.to_thread(asyncio.run, ctx.shell("true"))
)");
}

TEST_F(Skarn, RunsOverlapAndABusyScriptLetsTheHostGoOn) {
  test::Background waiting(start(R"(
    open("waiting", "w").close()
    while not os.path.exists("go"): await asyncio.sleep(0)
)",
                                 Json::object(), "waiter"));
  ASSERT_TRUE(test::eventually([] { return fs::exists("waiting"); }));
  passes("  await ctx.shell('touch go')");
  EXPECT_EQ(waiting.get().success, true);
}

TEST_F(Skarn, CancellingInPythonEndsTheHostsWorkBeforeTheScriptGoesOn) {
  passes(R"(
    task = asyncio.create_task(ctx.shell("echo $$ > pid; exec sleep 600", timeout=600))
    while not (os.path.exists("pid") and open("pid").read()): await asyncio.sleep(0.01)
    with raises(asyncio.TimeoutError):
        await asyncio.wait_for(task, 0.01)
    with raises(ProcessLookupError):
        os.kill(int(open("pid").read()), 0)
)");
}

TEST_F(Skarn, CancellingARunUnwindsTheScriptAndKillsItsCommands) {
  test::Background running(start(R"(
    try:
        await ctx.shell("sleep 600 & echo $! > pid; wait", timeout=600)
    finally:
        await ctx.shell("touch unwound")
)"));
  const pid_t pid = test::wait_for_pid("pid");
  running.cancel();
  EXPECT_THROW(running.get(), Cancelled);
  EXPECT_TRUE(fs::exists("unwound"));
  EXPECT_TRUE(test::eventually([&] { return !test::is_running(pid); }));
}

TEST_F(Skarn, TheProgramKeepsItsAnswersCleanAndEndsWhatScriptsLeftRunning) {
  install("stray", PRELUDE + std::string(R"(
    print("noise")
    sys.stray = asyncio.create_task(ctx.shell("sleep 600 & echo $! > pid; wait", timeout=600))
)"));
  install("quitter", PRELUDE + std::string("  raise asyncio.CancelledError"));
  test::Batch batch;
  EXPECT_EQ(batch.call("skarn.run", {{"skill_name", "quitter"}})["error"],
            "The script was cancelled");
  EXPECT_EQ(batch.call("skarn.run", {{"skill_name", "stray"}})["result"]["success"], true);
  const pid_t pid = test::wait_for_pid("pid");
  batch.finish(SIGTERM);
  EXPECT_TRUE(test::eventually([&] { return !test::is_running(pid); }));
}

TEST_F(Skarn, AFileLeftOpenIsWrittenOutWhenTheRunEnds) {
  passes("  global kept; kept = open('kept', 'w'); kept.write('all of it')");
  EXPECT_EQ(read_bytes("kept"), "all of it");
}

TEST_F(Skarn, TheProgramEndsPythonProperlyButWaitsForNoThreadForEver) {
  install("untidy", PRELUDE + std::string(R"(
    import atexit, threading
    def keep_saving():
        while True: ctx.save_state("numbers", list(range(10000)))
    if params["daemon"]: threading.Thread(target=keep_saving, daemon=True).start()
    sys.kept = open("kept", "w")
    atexit.register(sys.kept.write, "at exit")
    return {"success": None}
)"));
  for (const char* params : {R"(params:={"daemon": false})", R"(params:={"daemon": true})"}) {
    EXPECT_EQ(test::run_tavrel({"skarn.run", "skill_name=untidy", params}).exit_code, 1);
    EXPECT_EQ(read_bytes("kept"), "at exit") << params;
    fs::remove("kept");
  }

  install("endless", PRELUDE + std::string(R"(
    import threading
    threading.Thread(target=threading.Event().wait).start()
)"));
  const ProcessResult endless = test::run_tavrel({"skarn.run", "skill_name=endless"});
  EXPECT_EQ(endless.exit_code, 0);
  EXPECT_THAT(endless.errors, HasSubstr("did not end"));
}

}  // namespace
}  // namespace tavrel::skarn
