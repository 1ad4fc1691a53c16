/// However the program is ended, it ends promptly and leaves nothing of its work running.

#include <fmt/format.h>

#include <csignal>

#include "support/expect.h"
#include "support/model_replies.h"
#include "support/processes.h"
#include "support/program.h"
#include "support/scratch.h"
#include "support/virtual_display.h"
#include "tavrel/base/files.h"
#include "tavrel/base/text.h"

namespace tavrel::test {
namespace {

using testing::HasSubstr;

/// The process that must not survive lies one level below what the program or its worker started.
constexpr const char* SLEEPER = "sh -c 'echo $$ > pid; exec sleep 600'; echo done";

Json skill(const std::string& body) {
  return {{"skill_name", "s"}, {"script_path", put_file("s.py", body).string()}};
}

struct Work {
  const char* name;
  const char* call;
  Json args;
  bool answered_at_once = false;
};

std::vector<Work> kinds_of_work() {
  const std::string line = fmt::format("\"{}\"", SLEEPER);
  return {
      {"a skill's shell command", "skarn.run",
       skill("async def run(ctx, params):\n    await ctx.shell(" + line + ", 900)\n")},
      {"a skill's own child", "skarn.run",
       skill("import asyncio, subprocess\n\nasync def run(ctx, params):\n"
             "    subprocess.Popen(" +
             line + ", shell=True)\n    await asyncio.sleep(600)\n")},
      {"a worker script's child",
       "corvath.spawn",
       {{"task",
         {{"worker_type", "custom"},
          {"command",
           {{"action", "run_inline"},
            {"code", "import subprocess, time\nsubprocess.Popen(" + line +
                         ", shell=True)\ntime.sleep(600)"}}}}}}},
      {"the computer-use agent's command", "mirrowen.run_task", {{"user_message", "Wait"}}},
      {"a sub-agent's command",
       "brannock.submit",
       {{"task", {{"id", "w"}, {"prompt", "Wait"}}}},
       true},
  };
}

class EveryEnding : public testing::TestWithParam<std::size_t> {};

TEST_P(EveryEnding, LeavesNoChildOfTheWorkBehind) {
  const HttpServer provider([](const ReceivedRequest& /*request*/) {
    return model_reply(uses("t1", "bash", {{"command", SLEEPER}}));
  });
  use_as_provider(provider);
  const Work work = kinds_of_work().at(GetParam());
  {
    for (const int signal : {0, SIGINT, SIGTERM, SIGKILL}) {
      SCOPED_TRACE(fmt::format("{}, ended by {}", work.name,
                               signal == 0 ? "the end of input" : strsignal(signal)));
      Batch batch;
      batch.send(work.call, work.args);
      const pid_t sleeper = wait_for_pid("pid");
      const int interrupted = work.answered_at_once ? 0 : 1;
      EXPECT_EQ(batch.finish(signal), signal == SIGKILL ? -SIGKILL : interrupted);
      EXPECT_TRUE(eventually([&] { return !is_running(sleeper); }));
      fs::remove("pid");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(OfEachKind, EveryEnding, testing::Range<std::size_t>(0, 5));

/// A skill that outlasts its cancellation, with a child of its own.
const char* STUBBORN = R"(import asyncio, subprocess, time

async def run(ctx, params):
    subprocess.Popen("echo $$ > pid; exec sleep 600", shell=True)
    if params["blocks"]:
        time.sleep(600)
    while True:
        try:
            await asyncio.sleep(600)
        except asyncio.CancelledError:
            pass
)";

void expect_abandoned(bool blocks, int signal) {
  Batch batch;
  Json args = skill(STUBBORN);
  args["params"] = {{"blocks", blocks}};
  batch.send("skarn.run", args);
  const pid_t child = wait_for_pid("pid");
  EXPECT_EQ(batch.finish(signal), 1);
  EXPECT_TRUE(eventually([&] { return !is_running(child); }));
  EXPECT_THAT(read_bytes(home_dir() / "../batch.log"),
              HasSubstr("did not end within 5.0 s of " +
                        std::string(signal == 0 ? "the end of input" : "SIGTERM")));
}

TEST(Ending, AbandonsASkillThatSwallowsItsCancellationAndSaysSo) { expect_abandoned(false, 0); }

TEST(Ending, AbandonsASkillThatBlocksTheLoopAndSaysSo) { expect_abandoned(true, SIGTERM); }

TEST(Ending, ASecondSignalEndsTheProgramAtOnce) {
  for (const int signal : {SIGINT, SIGTERM}) {
    fs::remove(home_dir() / "../batch.log");
    Batch batch;
    Json args = skill(STUBBORN);
    args["params"] = {{"blocks", false}};
    batch.send("skarn.run", args);
    const pid_t child = wait_for_pid("pid");
    ::kill(batch.pid(), signal);
    EXPECT_TRUE(eventually([] {
      return contains(read_bytes(home_dir() / "../batch.log"), "a second one ends the program");
    }));
    EXPECT_EQ(batch.finish(signal), -signal);
    EXPECT_TRUE(eventually([&] { return !is_running(child); })) << signal;
    fs::remove("pid");
  }
}

TEST(Ending, SparesTheClipboardsOwner) {
  const VirtualDisplay display;
  EXPECT_EQ(run_tavrel({"halvery.execute_action", "action=type", "text=kept"}).exit_code, 0);
  const Command paste{.argv = {"xclip", "-selection", "clipboard", "-out"}};
  EXPECT_EQ(run(system_runner().run(paste, 10s)).output, "kept");
}

}  // namespace
}  // namespace tavrel::test
