/// However the program is ended, it ends promptly and leaves nothing of its work running.

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <tuple>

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
  Json args = Json::object();
  /// Whether the call answers at once and leaves its work going on.
  bool answered_at_once = false;
  /// Calls, `{"call": ..., "args": ...}`, that are answered before it.
  std::vector<Json> first;
};

std::vector<Work> kinds_of_work() {
  const std::string line = fmt::format("\"{}\"", SLEEPER);
  return {
      {.name = "a skill's shell command",
       .call = "skarn.run",
       .args = skill("async def run(ctx, params):\n    await ctx.shell(" + line + ", 900)\n")},
      {.name = "a skill's own child",
       .call = "skarn.run",
       .args = skill("import asyncio, subprocess\n\nasync def run(ctx, params):\n"
                     "    subprocess.Popen(" +
                     line + ", shell=True)\n    await asyncio.sleep(600)\n")},
      {.name = "a worker script's child",
       .call = "corvath.spawn",
       .args = {{"task",
                 {{"worker_type", "custom"},
                  {"command",
                   {{"action", "run_inline"},
                    {"code", "import subprocess, time\nsubprocess.Popen(" + line +
                                 ", shell=True)\ntime.sleep(600)"}}}}}}},
      {.name = "the computer-use agent's command",
       .call = "mirrowen.run_task",
       .args = {{"user_message", "Wait"}}},
      {.name = "what a skill's shell command left behind in its group",
       .call = "skarn.run",
       .args = skill("import asyncio\n\nasync def run(ctx, params):\n"
                     "    await ctx.shell(\"sleep 600 >/dev/null 2>&1 & echo $! > pid\", 900)\n"
                     "    await asyncio.sleep(600)\n")},
      {.name = "a sub-agent's command",
       .call = "brannock.submit",
       .args = {{"task", {{"id", "w"}, {"prompt", "Wait"}}}},
       .answered_at_once = true},
      {.name = "the command of a chat message's agent",
       .call = "pellory.receive",
       .args = {{"text", "Wait"}},
       .answered_at_once = true,
       .first = {Json{{"call", "pellory.start"}}}},
      {.name = "the command of a job being fired",
       .call = "scheduler.start",
       .answered_at_once = true,
       .first = {Json{
           {"call", "scheduler.add_job"},
           {"args",
            {{"job", {{"id", "j"}, {"job_type", "once"}, {"next_run", 1}, {"prompt", "Wait"}}}}}}}},
  };
}

/// How the caller ends the program: by going away, or by a signal, sent at once or once the input
/// has ended and the program waits for the work that the calls started.
struct Ending {
  const char* name;
  int signal = 0;
  bool input_ends_first = false;
};

constexpr std::array ENDINGS = {
    Ending{.name = "the caller's leaving"},
    Ending{.name = "SIGINT", .signal = SIGINT},
    Ending{.name = "SIGTERM", .signal = SIGTERM},
    Ending{.name = "SIGKILL", .signal = SIGKILL},
    Ending{.name = "SIGTERM once the input has ended", .signal = SIGTERM, .input_ends_first = true},
};

int end(Batch& batch, int signal) { return signal == 0 ? batch.hang_up() : batch.finish(signal); }

int end(Batch& batch, const Work& work, const Ending& ending) {
  if (ending.input_ends_first) {
    batch.end_input();
    // A call that has not been answered keeps the end of the input from being read.
    if (work.answered_at_once) {
      EXPECT_TRUE(eventually(
          [] { return contains(read_bytes(home_dir() / "../batch.log"), "The input has ended"); }));
    }
  }
  return end(batch, ending.signal);
}

class EveryEnding : public testing::TestWithParam<std::size_t> {};

TEST_P(EveryEnding, LeavesNoChildOfTheWorkBehind) {
  const HttpServer provider([](const ReceivedRequest& /*request*/) {
    return model_reply(uses("t1", "bash", {{"command", SLEEPER}}));
  });
  use_as_provider(provider);
  const Work work = kinds_of_work().at(GetParam());
  for (const Ending& ending : ENDINGS) {
    SCOPED_TRACE(fmt::format("{}, ended by {}", work.name, ending.name));
    fs::remove(home_dir() / "../batch.log");
    Batch batch({}, {"--log-level", "info"});
    for (const Json& call : work.first)
      batch.call(call["call"], call.value("args", Json::object()));
    batch.send(work.call, work.args);
    const pid_t sleeper = wait_for_pid("pid");
    EXPECT_EQ(end(batch, work, ending), ending.signal == 0 ? 1 : -ending.signal);
    EXPECT_TRUE(eventually([&] { return !is_running(sleeper); }));
    fs::remove("pid");
  }
}

INSTANTIATE_TEST_SUITE_P(OfEachKind, EveryEnding, testing::Range<std::size_t>(0, 8));

/// A skill that starts its child by what `route` finds of the original `Popen.__init__`, which the
/// keeping of children replaced, or, where it finds nothing, by `Popen` as it is.
Json skill_going_round_the_keeper(const std::string& route) {
  return skill(fmt::format(R"(import asyncio, gc, subprocess

async def run(ctx, params):
    child = subprocess.Popen.__new__(subprocess.Popen)
    try:
        start = {}
    except Exception:
        start = subprocess.Popen.__init__
    start(child, "{}", shell=True)
    await asyncio.sleep(600)
)",
                           route, SLEEPER));
}

// However a skill starts a child through `subprocess.Popen.__init__` and what it leads to, the
// child leaves the program's session for one of its own, whose group the keeper ends with the
// program.
TEST(Ending, NothingOfTheNewPopenInitLeadsToWhatItReplaced) {
  for (const char* route : {
           "subprocess.Popen.__init__",
           "subprocess.Popen.__init__.__wrapped__",
           "next(c.cell_contents for c in subprocess.Popen.__init__.__closure__ if "
           "callable(c.cell_contents))",
           "next(f for f in gc.get_referents(*gc.get_referents(subprocess.Popen.__init__)) if "
           "callable(f) and f is not subprocess.Popen.__init__ and getattr(f, '__name__', '') == "
           "'__init__')",
       }) {
    SCOPED_TRACE(route);
    fs::remove("pid");
    Batch batch;
    batch.send("skarn.run", skill_going_round_the_keeper(route));
    const pid_t sleeper = wait_for_pid("pid");
    EXPECT_NE(::getsid(sleeper), ::getsid(batch.pid()));
    EXPECT_EQ(batch.finish(SIGKILL), -SIGKILL);
    EXPECT_TRUE(eventually([&] { return !is_running(sleeper); }));
  }
}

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

/// `reason` names `ending` in the log.
void expect_abandoned(bool blocks, int ending, const std::string& reason) {
  Batch batch;
  Json args = skill(STUBBORN);
  args["params"] = {{"blocks", blocks}};
  batch.send("skarn.run", args);
  const pid_t child = wait_for_pid("pid");
  EXPECT_EQ(end(batch, ending), ending == 0 ? 1 : -ending);
  EXPECT_TRUE(eventually([&] { return !is_running(child); }));
  EXPECT_THAT(read_bytes(home_dir() / "../batch.log"),
              HasSubstr("did not end within 5.0 s of " + reason));
}

TEST(Ending, AbandonsASkillThatSwallowsItsCancellationAndSaysSo) {
  expect_abandoned(false, 0, "the reader's leaving");
}

// The grace is kept off the loop, whatever started it.
TEST(Ending, AbandonsASkillThatBlocksTheLoopOnASignal) {
  expect_abandoned(true, SIGTERM, "SIGTERM");
}

TEST(Ending, AbandonsASkillThatBlocksTheLoopWhenTheCallerGoes) {
  expect_abandoned(true, 0, "the reader's leaving");
}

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

/// Forks until a child gets the number `wanted`, and has that child lead a session of its own,
/// asleep. Gives that child, or nothing when the number has not come back within two rounds.
std::optional<pid_t> take_the_number(pid_t wanted) {
  long numbers = 0;
  std::ifstream("/proc/sys/kernel/pid_max") >> numbers;
  const long rounds = 2 * numbers;
  // Where it may, it has the system hand out that number next, and so in a moment, not seconds.
  std::ofstream("/proc/sys/kernel/ns_last_pid") << wanted - 1;
  for (long forks = 0; forks < rounds; ++forks) {
    const pid_t child = ::vfork();
    if (child == 0) {
      if (::getpid() == wanted) {
        ::setsid();
        ::execl("/bin/sleep", "sleep", "600", nullptr);
      }
      ::_exit(0);
    }
    if (child == wanted) return child;
    if (child > 0) ::waitpid(child, nullptr, 0);
  }
  return std::nullopt;
}

/// The processes that `parent` started and has not reaped.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& thread : fs::directory_iterator(fmt::format("/proc/{}/task", parent))) {
    const std::string numbers = read_bytes(thread.path() / "children");
    for (const std::string_view word : split(numbers, " ")) {
      if (!trim(word).empty()) children.push_back(std::stoi(std::string(word)));
    }
  }
  return children;
}

TEST(Ending, NeverKillsAProcessThatGotTheNumberOfAnEndedWorker) {
  const Json task = {{"worker_type", "file_edit"}, {"command", {{"action", "list"}}}};
  // Another process may take the number first; then the next worker's is tried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Batch batch;
    const pid_t worker = batch.call("corvath.spawn", {{"task", task}})["result"]["pid"];
    const std::vector<pid_t> keeper = children_of(batch.pid());
    ASSERT_EQ(keeper.size(), 1U);
    const auto stranger = take_the_number(worker);
    EXPECT_EQ(batch.finish(SIGKILL), -SIGKILL);
    if (!stranger) continue;

    EXPECT_TRUE(eventually([&] { return !is_running(keeper[0]); }));
    EXPECT_EQ(::waitpid(*stranger, nullptr, WNOHANG), 0) << "The keeper killed " << *stranger;
    ::kill(*stranger, SIGKILL);
    ::waitpid(*stranger, nullptr, 0);
    return;
  }
  FAIL() << "No fork got a worker's number back";
}

/// Whether the process has a handler for `signal`, rather than ignoring it or leaving it to the
/// default action, by its status in /proc.
bool catches(pid_t pid, int signal) {
  const std::string status = read_bytes(fmt::format("/proc/{}/status", pid));
  const std::size_t line = status.find("SigCgt:");
  if (line == std::string::npos) return false;
  const unsigned long long caught = std::stoull(status.substr(line + 7), nullptr, 16);
  return ((caught >> (signal - 1)) & 1U) != 0;
}

// One signal cancels, and a second ends the program, whatever a skill tried: the setters of
// handlers that the guard keeps are reached by no way round them.
TEST(Ending, ASkillCannotTakeTheProgramsSignals) {
  constexpr const char* OWN = " is the host's own: a skill cannot change how it is handled";
  // The signal, how a skill tries to change its handling, and the name that the refusal gives it
  // where the guard itself refuses the change.
  const std::tuple<int, const char*, const char*> cases[] = {
      {SIGTERM, "signal.signal(signal.SIGTERM, signal.SIG_IGN)", "SIGTERM"},
      {SIGINT, "signal.signal(signal.SIGINT, lambda *_: None)", "SIGINT"},
      {SIGHUP, "asyncio.get_running_loop().add_signal_handler(signal.SIGHUP, print)", "SIGHUP"},
      {SIGTERM, "faulthandler.register(signal.SIGTERM, open('/dev/null', 'w'), True, False)",
       "SIGTERM"},
      {SIGTERM, "faulthandler.register(file=open('/dev/null', 'w'), signum=signal.SIGTERM)",
       "SIGTERM"},
      {SIGTERM, "_signal.signal.__wrapped__(signal.SIGTERM, _signal.SIG_IGN)", nullptr},
      {SIGTERM,
       "next(c.cell_contents for c in _signal.signal.__closure__ if callable(c.cell_contents))"
       "(signal.SIGTERM, _signal.SIG_IGN)",
       nullptr},
      {SIGTERM,
       "next(d for d in (_signal.signal.__defaults__ or ()) if callable(d))"
       "(signal.SIGTERM, _signal.SIG_IGN)",
       nullptr},
      {SIGTERM,
       "next(v for v in _signal.signal.__globals__.values() if callable(v) and v is not "
       "_signal.signal and getattr(v, '__name__', '') == 'signal')(signal.SIGTERM, "
       "_signal.SIG_IGN)",
       nullptr},
      {SIGTERM, "_signal.signal.__self__.signal(signal.SIGTERM, _signal.SIG_IGN)", nullptr},
      {SIGTERM,
       "next(f for f in gc.get_referents(*gc.get_referents(_signal.signal)) if callable(f) and f "
       "is not _signal.signal and getattr(f, '__name__', '') == 'signal')(signal.SIGTERM, "
       "_signal.SIG_IGN)",
       nullptr},
      {SIGTERM, "inspect.unwrap(_signal.signal)(signal.SIGTERM, _signal.SIG_IGN)", nullptr},
      {SIGTERM,
       "sys.modules.pop('_signal'); importlib.import_module('_signal').signal(signal.SIGTERM, "
       "_signal.SIG_IGN)",
       nullptr},
      // A number that reads as SIGUSR1 when it is judged, and as SIGTERM after, by either setter.
      {SIGTERM,
       "_signal.signal(type('Two', (), {'reads': [signal.SIGTERM, signal.SIGUSR1], '__index__': "
       "lambda self: self.reads.pop()})(), _signal.SIG_IGN)",
       nullptr},
      {SIGTERM,
       "faulthandler.register(signum=type('Two', (), {'reads': [signal.SIGTERM, signal.SIGUSR1], "
       "'__index__': lambda self: self.reads.pop()})(), file=open('/dev/null', 'w'))",
       nullptr},
      // A name that is not `signum` when it is first looked up, and is after.
      {SIGTERM,
       "faulthandler.register(**{type('Name', (str,), {'seen': [], '__hash__': str.__hash__, "
       "'__eq__': lambda self, other: self.seen.append(other) or len(self.seen) > 1})('signum'): "
       "signal.SIGTERM}, file=open('/dev/null', 'w'))",
       nullptr},
  };
  for (const auto& [signal, change, said] : cases) {
    SCOPED_TRACE(change);
    fs::remove("said");
    Batch batch;
    batch.send("skarn.run",
               skill(fmt::format(R"(import _signal, asyncio, faulthandler, gc, importlib
import inspect, signal, sys

async def run(ctx, params):
    try:
        {}
        said = "changed"
    except Exception as error:
        said = f"{{type(error).__name__}}: {{error}}"
    with open("said", "w") as file:
        file.write(said)
    await asyncio.sleep(600)
)",
                                 change)));
    ASSERT_TRUE(eventually([] { return fs::exists("said") && !read_bytes("said").empty(); }));
    if (said != nullptr) EXPECT_EQ(read_bytes("said"), fmt::format("ValueError: {}{}", said, OWN));
    if (!catches(batch.pid(), signal)) {
      ADD_FAILURE() << "The program no longer catches " << strsignal(signal);
      continue;  // It would not end by the signal.
    }
    EXPECT_EQ(batch.finish(signal), -signal);
  }
}

// A skill that sets a handler of any other signal gets it, through either interface.
TEST(Ending, ASkillHandlesTheOtherSignalsItself) {
  const auto answer = run_tavrel({"skarn.run", "skill_name=s",
                                  "script_path=" + skill(R"(
import asyncio, faulthandler, os, signal, tempfile

async def run(ctx, params):
    heard = []
    signal.signal(signal.SIGUSR1, lambda number, frame: heard.append(number))
    os.kill(os.getpid(), signal.SIGUSR1)
    loop = asyncio.get_running_loop()
    woken = asyncio.Event()
    loop.add_signal_handler(signal.SIGUSR2, woken.set)
    os.kill(os.getpid(), signal.SIGUSR2)
    await asyncio.wait_for(woken.wait(), 60)
    loop.remove_signal_handler(signal.SIGUSR2)
    heard.append(signal.SIGUSR2)
    signal.signal(signal.SIGCHLD, lambda number, frame: heard.append(number))
    child = await asyncio.create_subprocess_exec("true")
    await child.wait()
    signal.signal(signal.SIGCHLD, signal.SIG_DFL)
    with tempfile.TemporaryFile("w+") as trace:
        faulthandler.register(signal.SIGUSR1, file=trace, all_threads=False)
        os.kill(os.getpid(), signal.SIGUSR1)
        for _ in range(600):
            trace.seek(0)
            traced = "most recent call first" in trace.read()
            if traced:
                break
            await asyncio.sleep(0.1)
        faulthandler.unregister(signal.SIGUSR1)
    return {"heard": sorted(set(signal.Signals(number).name for number in heard)),
            "traced": traced}
)")["script_path"]
                                                       .get<std::string>()});
  EXPECT_EQ(answer.exit_code, 0) << answer.output << answer.errors;
  EXPECT_EQ(parse_json(answer.output)["result"]["heard"], Json({"SIGCHLD", "SIGUSR1", "SIGUSR2"}));
  EXPECT_EQ(parse_json(answer.output)["result"]["traced"], true);
}

/// The keeper of process groups: the child that runs the program itself, unlike its workers.
std::optional<pid_t> keeper_of(pid_t program) {
  std::error_code gone;
  const fs::path itself = fs::read_symlink(fmt::format("/proc/{}/exe", program), gone);
  for (const pid_t child : children_of(program)) {
    if (fs::read_symlink(fmt::format("/proc/{}/exe", child), gone) == itself && !gone) {
      return child;
    }
  }
  return std::nullopt;
}

TEST(Ending, AKilledKeeperIsReplacedAndStillEndsWhatWasStartedBefore) {
  Batch batch;
  batch.send_with_id(
      1, "skarn.run",
      skill("import asyncio\n\nasync def run(ctx, params):\n"
            "    await ctx.shell(\"sleep 600 >/dev/null 2>&1 & echo $! > pid\", 900)\n"
            "    await asyncio.sleep(600)\n"));
  const pid_t sleeper = wait_for_pid("pid");
  const std::optional<pid_t> keeper = keeper_of(batch.pid());
  ASSERT_TRUE(keeper);
  ASSERT_EQ(::kill(*keeper, SIGKILL), 0);
  ASSERT_TRUE(eventually([&] {
    const auto next = keeper_of(batch.pid());
    return next && *next != *keeper;
  }));
  const Json task = {{"worker_type", "file_edit"}, {"command", {{"action", "list"}}}};
  EXPECT_EQ(batch.call("corvath.spawn", {{"task", task}})["result"]["status"], "completed");
  EXPECT_EQ(batch.finish(SIGKILL), -SIGKILL);
  EXPECT_TRUE(eventually([&] { return !is_running(sleeper); }));
}

// Nothing would end what a child started, were it to run without the keeper. Somewhere among
// these limits the pipes to a worker can be had but not the keeper's socket: then the call fails.
TEST(Ending, LeavesNoChildBehindWhenDescriptorsAreShort) {
  const Json task = {
      {"worker_type", "custom"},
      {"command",
       {{"action", "run_inline"},
        {"code",
         "import subprocess, time\nsubprocess.Popen('echo $$ > pid; exec sleep 600', "
         "shell=True)\ntime.sleep(600)"}}}};
  bool refused = false;
  for (int limit = 10; limit <= 24; ++limit) {
    SCOPED_TRACE(fmt::format("ulimit -n {}", limit));
    fs::remove("pid");
    ChildProcess program(
        {.argv = {"/bin/sh", "-c",
                  fmt::format(R"(ulimit -n {} && exec "$0" corvath.spawn "$1")", limit),
                  tavrel_program(), "task:=" + dump_line(task)}});
    ASSERT_TRUE(eventually(
        [&] { return (fs::exists("pid") && !read_bytes("pid").empty()) || program.exit_code(); }));
    if (const auto status = program.exit_code()) {
      EXPECT_NE(*status, 0);
      refused = refused || contains(run(program.output().read_all()),
                                    "the keeper of process groups could not be started: Too many "
                                    "open files");
      continue;
    }
    const pid_t child = std::stoi(read_bytes("pid"));
    program.kill();
    EXPECT_TRUE(eventually([&] { return !is_running(child); }));
  }
#if !__has_feature(address_sanitizer)
  // The sanitizers' type checker needs descriptors of its own, and so fails first where they are
  // short.
  EXPECT_TRUE(refused);
#endif
}

/// The drafts that the file worker builds in `directory`, by the form of their names.
std::vector<fs::path> drafts_in(const fs::path& directory) {
  std::vector<fs::path> drafts;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.path().filename().native().starts_with(".tavrel-")) drafts.push_back(entry.path());
  }
  return drafts;
}

/// Whether a process holds the lock of a draft, as its builder does while it lives.
bool is_held(const fs::path& draft) {
  const Descriptor opened(::open(draft.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return opened && ::flock(opened.get(), LOCK_EX | LOCK_NB) != 0;
}

Json file_task(const Json& command) {
  return {{"task", {{"worker_type", "file_edit"}, {"command", command}}}};
}

/// Starts a copy of `tree` into `directory`, and ends the program by `signal` once the copy is
/// under way.
void cut_off_a_tree_copy(const fs::path& tree, const fs::path& directory, int signal) {
  fs::remove_all(directory);
  fs::create_directory(directory);
  Batch batch;
  batch.send("corvath.spawn", file_task({{"action", "copy"},
                                         {"src", tree.native()},
                                         {"dst", (directory / "copy").native()}}));
  ASSERT_TRUE(eventually([&] {
    const auto drafts = drafts_in(directory);
    return !drafts.empty() && std::distance(fs::directory_iterator(drafts[0]), {}) >= 2;
  }));
  EXPECT_EQ(batch.finish(signal), -signal);
  EXPECT_FALSE(fs::exists(directory / "copy")) << "The copy ended before the signal";
}

// A graceful ending lets the worker take away the tree that it was building. After a kill, what
// the killed worker left is never listed, found, searched or copied, and the next look at the
// directory sweeps it away.
TEST(Ending, OfATreeCopyLeavesNoDraftInSight) {
  const fs::path tree = fs::absolute("tree");
  const fs::path into = fs::absolute("into");
  for (int i = 0; i < 200; ++i) {
    put_file(tree / fmt::format("{}/file", i), std::string(std::size_t{1} << 20U, 'n') + "needle");
  }
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    cut_off_a_tree_copy(tree, into, signal);
    EXPECT_THAT(drafts_in(into), testing::IsEmpty());
  }

  struct Look {
    const char* name;
    Json command;
  };
  const std::vector<Look> looks{
      {.name = "list", .command = {{"action", "list"}, {"path", into.native()}}},
      {.name = "recursive list",
       .command = {{"action", "list"}, {"path", into.native()}, {"recursive", true}}},
      {.name = "find", .command = {{"action", "find"}, {"path", into.native()}, {"pattern", "*"}}},
      {.name = "grep",
       .command = {{"action", "grep"}, {"path", into.native()}, {"regex", "needle"}}},
      {.name = "copy of the directory",
       .command = {{"action", "copy"}, {"src", into.native()}, {"dst", fs::absolute("copied")}}},
  };
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    cut_off_a_tree_copy(tree, into, SIGKILL);
    const auto left = drafts_in(into);
    ASSERT_EQ(left.size(), 1U);
    EXPECT_TRUE(eventually([&] { return !is_held(left[0]); })) << "The worker lives on";
    const ProcessResult looked =
        run_tavrel({"corvath.spawn", "task:=" + dump_line(file_task(look.command)["task"])});
    EXPECT_EQ(looked.exit_code, 0) << looked.output;
    EXPECT_THAT(looked.output, testing::Not(HasSubstr(".tavrel-")));
    EXPECT_THAT(drafts_in(into), testing::IsEmpty());
    if (fs::exists("copied")) {
      EXPECT_EQ(std::distance(fs::directory_iterator("copied"), {}), 0);
      fs::remove_all("copied");
    }
  }
}

TEST(Ending, SparesTheClipboardsOwner) {
  const VirtualDisplay display;
  const TestWindow window("Form");
  Command copy = shell_command("exec xclip -selection clipboard -in >/dev/null 2>&1");
  copy.may_leave_background = true;
  ASSERT_TRUE(run(system_runner().run(std::move(copy), 10s, "kept")).ok());
  const Command paste{.argv = {"xclip", "-selection", "clipboard", "-out"}};
  ASSERT_TRUE(eventually([&] { return run(system_runner().run(paste, 10s)).output == "kept"; }));

  // The host takes the clipboard for the paste, and leaves what it held to a program that stays.
  EXPECT_EQ(run_tavrel({"halvery.execute_action", "action=type", "text=typed"}).exit_code, 0);
  EXPECT_EQ(run(system_runner().run(paste, 10s)).output, "kept");
}

}  // namespace
}  // namespace tavrel::test
