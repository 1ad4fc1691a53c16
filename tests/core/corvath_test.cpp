#include "tavrel/core/corvath/corvath.h"

#include <sys/resource.h>

#include <stdexcept>

#include "support/expect.h"
#include "support/log_capture.h"
#include "support/processes.h"
#include "support/scratch.h"
#include "tavrel/base/files.h"
#include "tavrel/base/scope_exit.h"

namespace tavrel::corvath {
namespace {

using namespace test;
using enum WorkerStatus;
using testing::_;
using testing::Contains;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Optional;
using testing::StartsWith;

/// Waits for `quit` without ever answering its command.
constexpr const char* SILENT = "echo $$ > pid; read -r quit; echo \"$quit\" > quit";

/// Its "shell" worker reads the command into `$command`, and then does what the task's `DO` says.
class CorvathTest : public testing::Test {
 protected:
  CorvathTest() {
    corvath.WORKER_SCRIPTS_DIR =
        put_script("workers/oskerel", R"(read -r command; eval "$DO")").parent_path();
  }

  static SubprocessTask task(std::string script, Seconds timeout = 60s) {
    return {.timeout = timeout, .env = {{"DO", std::move(script)}}};
  }
  static std::string reply(const std::string& line) { return "echo '" + line + "'"; }

  SubprocessResult spawn(SubprocessTask what) { return *run(corvath.spawn(std::move(what))); }

  Corvath corvath;
};

TEST(SubprocessTask, HasItsDefaultsAndAFreshIdentifier) {
  const SubprocessTask task{.created_at = wall_time(5)};
  EXPECT_THAT(task.id, testing::MatchesRegex("[0-9a-f]{12}"));
  EXPECT_NE(task.id, SubprocessTask().id);
  EXPECT_EQ(dump_line(task.to_dict()),
            R"({"id": ")" + task.id +
                R"(", "worker_type": "shell", "command": {}, "priority": 1, "timeout": 60.0, )"
                R"("working_dir": null, "env": {}, "created_at": 5.0})");
  EXPECT_EQ(SubprocessTask::from_dict(task.to_dict()).to_dict(), task.to_dict());
}

TEST_F(CorvathTest, SendsOneAsciiLineAndStoresTheReply) {
  SubprocessTask echo = task(R"(printf '%s' "$command" > seen; )" +
                             reply(R"({"success": true, "result": {"n": 1}})"));
  echo.command = {{"action", "x"}, {"text", "é\n"}};
  echo.working_dir = "workers";
  const auto result = run(corvath.spawn(echo));

  EXPECT_EQ(read_bytes("workers/seen"), R"({"action": "x", "text": "\u00e9\n"})");
  EXPECT_EQ(result->to_dict(), Json({{"task_id", echo.id},
                                     {"status", "completed"},
                                     {"output", {{"n", 1}}},
                                     {"error", nullptr},
                                     {"duration", result->duration.count()},
                                     {"pid", result->pid}}));
  EXPECT_EQ(corvath.get_result(echo.id), result);
  EXPECT_FALSE(is_running(result->pid.value()));
}

TEST_F(CorvathTest, TellsAWorkerInAnotherDirectoryWhereItsCallerStands) {
  SubprocessTask where = task(R"(printf '%s' "$TAVREL_CALLER_DIR" > caller; )" +
                              reply(R"({"success": true, "result": {}})"));
  where.working_dir = "workers";
  run(corvath.spawn(where));
  EXPECT_EQ(read_bytes("workers/caller"), fs::current_path().native());
}

TEST_F(CorvathTest, TurnsEveryKindOfReplyIntoAResult) {
  const auto padded = [](int size) {
    return fmt::format(R"(printf '%{}s\n' '{{"success": true}}')", size);
  };
  struct Case {
    std::string script;
    WorkerStatus status;
    std::string error;
  };
  const Case cases[] = {
      {.script = R"(printf '{"success": 1}')", .status = COMPLETED, .error = ""},
      {.script = "head -c 3000000 /dev/zero >&2; " + reply(R"({"success": true})"),
       .status = COMPLETED,
       .error = ""},
      {.script = padded(65536), .status = COMPLETED, .error = ""},
      {.script = padded(65537), .status = FAILED, .error = "65536 bytes. Ask for less"},
      {.script = reply(R"({"success": false, "error": "no"})"), .status = FAILED, .error = "no"},
      {.script = reply(R"({"result": 1})"), .status = FAILED, .error = ""},
      {.script = reply(""), .status = FAILED, .error = "parse error"},
      {.script = reply("[1]"), .status = FAILED, .error = "must be an object"},
      {.script = reply("null"), .status = FAILED, .error = "null"},
      {.script = R"(printf '"\377"\n')", .status = FAILED, .error = "UTF-8"},
      {.script = R"(printf 'died \377\n' >&2)",
       .status = FAILED,
       .error = " ended with status 0 before it answered. stderr: died �\n"},
      {.script = "exit 3", .status = FAILED, .error = " ended with status 3 before it answered"},
      {.script = "kill -9 $$", .status = FAILED, .error = " was ended by signal 9 before it"},
      {.script = "exec >&- 2>&-; sleep 600", .status = FAILED, .error = " closed stdout. stderr: "},
  };
  for (const auto& [script, status, error] : cases) {
    const auto result = spawn(task(script));
    EXPECT_EQ(result.status, status) << script;
    EXPECT_EQ(result.error.has_value(), !error.empty()) << script;
    EXPECT_THAT(result.error.value_or(""), HasSubstr(error)) << script;
  }
}

TEST_F(CorvathTest, RunsAFileThatIsNotExecutableThroughPython) {
  put_file("workers/ambrik", R"(input(); print('{"success": true, "result": %d}' % 2**5))");
  EXPECT_EQ(spawn({.worker_type = "custom"}).output, 32);
}

TEST_F(CorvathTest, RefusalsAreReportedButNotStored) {
  const LogCapture log;
  std::vector<std::string> heard;
  corvath.on_result([&](const Corvath::Result& result) { heard.push_back(*result->error); });
  corvath.max_workers = 0;
  put_script("workers/tessik", "");
  for (const char* type : {"Shell", "file_edit", "shell"}) {
    EXPECT_EQ(spawn({.worker_type = type}).status, FAILED);
  }
  fs::remove(corvath.WORKER_SCRIPTS_DIR / "oskerel");
  EXPECT_EQ(spawn({}).error,
            "The worker type 'shell' needs the program 'oskerel', which a host supplies and which "
            "is not installed in " +
                corvath.WORKER_SCRIPTS_DIR.native() + ". The types installed: kelvast");
  fs::remove(corvath.WORKER_SCRIPTS_DIR / "tessik");
  EXPECT_THAT(spawn({.worker_type = "kelvast"}).error,
              Optional(EndsWith("not installed in " + corvath.WORKER_SCRIPTS_DIR.native() +
                                ". No worker type is installed there.")));
  EXPECT_THAT(heard, ElementsAre("Unknown worker type: Shell; did you mean 'shell'?",
                                 "The worker type 'file_edit' needs the program 'quilden', which "
                                 "is not installed in " +
                                     corvath.WORKER_SCRIPTS_DIR.native() +
                                     ". The types installed: kelvast, shell",
                                 "Worker limit reached (0). Try again later.", _, _));
  EXPECT_TRUE(corvath.list_results().empty());
  // A program that only a host supplies is no fault of the installation.
  EXPECT_THAT(log.lines(), ElementsAre("error tavrel.subprocess: Worker script not found: " +
                                           (corvath.WORKER_SCRIPTS_DIR / "quilden").string(),
                                       "error tavrel.subprocess: Worker script not found: " +
                                           (corvath.WORKER_SCRIPTS_DIR / "tessik").string()));
}

TEST_F(CorvathTest, ALaunchThatFailsIsStoredWithoutAProcess) {
  EXPECT_EQ(spawn({.id = "t", .working_dir = "missing"}).pid, std::nullopt);
  EXPECT_THAT(corvath.get_result("t")->error, Optional(HasSubstr("missing: No such file")));
}

TEST_F(CorvathTest, AWorkerThatDoesNotAnswerTimesOutAndIsAskedToQuit) {
  corvath.default_timeout = 250ms;
  const auto result = spawn(task(SILENT, 0s));
  EXPECT_EQ(result.status, TIMEOUT);
  EXPECT_EQ(result.error, "Worker " + result.task_id + " timed out after 0.25s");
  EXPECT_EQ(read_bytes("quit"), "{\"action\": \"quit\"}\n");
}

TEST_F(CorvathTest, AWorkerThatNeverReadsTimesOutAndIsKilled) {
  put_script("workers/oskerel", "exec sleep 600");
  const auto result = spawn({.command = {{"text", std::string(1 << 20, 'x')}}, .timeout = 100ms});
  EXPECT_EQ(result.status, TIMEOUT);
  EXPECT_FALSE(is_running(result.pid.value()));
}

TEST_F(CorvathTest, TheLimitCountsRunningWorkersButABurstPassesIt) {
  corvath.max_workers = 2;
  Background burst(corvath.spawn_many({task(SILENT), task(SILENT), task(SILENT)}));
  ASSERT_TRUE(eventually([&] { return corvath.list_active().size() == 3; }));
  EXPECT_THAT(spawn(task(SILENT)).error, Optional(StartsWith("Worker limit reached (2)")));

  run(corvath.cleanup());
  for (const auto& result : burst.get()) EXPECT_FALSE(is_running(result->pid.value()));
  EXPECT_EQ(corvath.list_results().size(), 3);
  EXPECT_EQ(spawn(task(reply(R"({"success": true})"))).status, COMPLETED);
}

TEST_F(CorvathTest, CancelStopsTheWorkerAndItsSpawnEndsOnItsOwn) {
  const SubprocessTask waiting = task(SILENT);
  Background call(corvath.spawn(waiting));
  const pid_t pid = wait_for_pid("pid");
  EXPECT_EQ(corvath.list_active()[0]["pid"], pid);

  EXPECT_TRUE(run(corvath.cancel(waiting.id)));
  EXPECT_FALSE(is_running(pid));
  EXPECT_THAT(call.get()->error, Optional(HasSubstr("ended with status 0 before it answered")));
  EXPECT_FALSE(run(corvath.cancel(waiting.id)));
  EXPECT_FALSE(run(corvath.cancel("unknown")));
}

TEST_F(CorvathTest, ATaskThatAnswersWhileItIsCancelledKeepsItsOwnResult) {
  const SubprocessTask slow =
      task(std::string(SILENT) + "; " + reply(R"({"success": true})") + "; sleep 0.2");
  Background call(corvath.spawn(slow));
  wait_for_pid("pid");

  EXPECT_TRUE(run(corvath.cancel(slow.id)));
  EXPECT_EQ(call.get()->status, COMPLETED);
  EXPECT_EQ(corvath.get_result(slow.id)->status, COMPLETED);
}

TEST_F(CorvathTest, AnAbandonedSpawnLeavesNoWorkerAndNoResult) {
  const std::string stalls_in_stop =
      reply(R"({"success": true})") + "; read -r quit; echo $$ > pid; exec sleep 600";
  for (const std::string& script : {std::string(SILENT), stalls_in_stop}) {
    Background call(corvath.spawn(task(script)));
    const pid_t pid = wait_for_pid("pid");
    call.cancel();
    EXPECT_THROW(call.get(), Cancelled) << script;
    EXPECT_FALSE(is_running(pid)) << script;
    fs::remove("pid");
  }
  EXPECT_TRUE(fs::exists("quit"));
  EXPECT_TRUE(corvath.list_active().empty());
  EXPECT_TRUE(corvath.list_results().empty());
}

TEST_F(CorvathTest, CallbacksRunInOrderAndAFailingOneIsPassedOver) {
  const LogCapture log;
  std::vector<int> order;
  corvath.on_result([&](Corvath::Result /*result*/) -> Async<> {
    co_await sleep_for(1ms);
    order.push_back(1);
    corvath.on_result([&](const auto& /*result*/) { order.push_back(2); });
  });
  corvath.on_result([](const auto& /*result*/) { throw std::runtime_error("boom"); });
  EXPECT_EQ(spawn(task(reply(R"({"success": true})"))).status, COMPLETED);
  EXPECT_THAT(order, ElementsAre(1, 2));
  EXPECT_THAT(log.lines(), Contains("warning tavrel.subprocess: Result callback error: boom"));
}

TEST_F(CorvathTest, ListsResultsLongestFirst) {
  for (const auto& [id, duration] : {std::pair{"a", 1s}, {"b", 3s}, {"c", 1s}, {"d", 2s}}) {
    run(corvath.spawn({.id = id}))->duration = duration;
  }
  for (const auto& [limit, expected] : {std::pair{20, "bdac"}, {2, "bd"}, {0, ""}, {-1, "bda"}}) {
    std::string ids;
    for (const auto& result : corvath.list_results(limit)) ids += result->task_id;
    EXPECT_EQ(ids, expected) << limit;
  }
}

TEST_F(CorvathTest, ABurstGivesEachTaskItsResultUnderTheUsualDescriptorLimit) {
  rlimit usual{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &usual), 0);
  const ScopeExit restore([usual] { ::setrlimit(RLIMIT_NOFILE, &usual); });
  rlimit lowered = usual;
  lowered.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

  // Each answers only once all have started, so that all are running at once.
  const std::string together =
      R"sh(touch "started.$$"; until [ "$(ls | grep -c '^started')" -ge 200 ]; do sleep 0.1; done; )sh" +
      reply(R"({"success": true})");
  const auto results = run(corvath.spawn_many(std::vector(200, task(together))));
  ASSERT_EQ(results.size(), 200);
  for (const auto& result : results)
    EXPECT_EQ(result->status, COMPLETED) << result->error.value_or("");
}

TEST_F(CorvathTest, FinishedWorkersHoldNoDescriptors) {
  const auto open_descriptors = [] {
    drain_tasks(60s);
    return std::distance(fs::directory_iterator("/proc/self/fd"), {});
  };
  spawn(task(reply("{}")));  // The loop opens its own on first use.
  const auto before = open_descriptors();
  for (int i = 0; i < 5; ++i) spawn(task(reply("{}")));
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace tavrel::corvath
