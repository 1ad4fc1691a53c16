#include "tavrel/core/brannock/brannock.h"

#include <map>

#include "support/expect.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

namespace tavrel::brannock {
namespace {

using enum WorkerState;
using test::settle;
using testing::Contains;
using testing::ElementsAre;
using Texts = std::vector<std::string>;

/// A pool with one slot. A task works for ten seconds, and its prompt says how that ends.
class BrannockTest : public testing::Test {
 protected:
  BrannockTest() { open(); }

  void open() {
    reports.clear();
    executed.clear();
    pool.emplace(1, std::bind_front(&BrannockTest::work, this),
                 std::bind_front(&BrannockTest::listen, this), clock);
  }

  Async<std::string> work(const WorkerTask& task, StatusCallback report, Moment deadline) {
    executed.push_back(task.id);
    last_deadline = deadline;
    const auto own = std::make_shared<WorkerStatus>(WorkerStatus{
        .task_id = task.id, .state = TIMEOUT, .model_used = "m", .steps_completed = 2});
    if (task.prompt == "own record") co_await report(own);
    try {
      co_await clock.sleep(10s);
    } catch (const Cancelled&) {
      if (task.prompt != "stubborn") throw;
    }
    if (task.prompt == "stubborn") co_await report(own);
    if (task.prompt.starts_with("fail")) throw std::runtime_error(task.prompt.substr(4));
    co_return "summary";
  }

  Async<> listen(StatusPtr status) {
    const std::string state(enum_text(status->state));
    reports[status->task_id].push_back(state + (status->error ? "!" : ""));
    if (state == failing_report) throw std::runtime_error("deaf");
    if (state == slow_report) co_await clock.sleep(5s);
  }

  StatusPtr submit(const std::string& id, const std::string& prompt = "") {
    return run(pool->submit({.id = id, .prompt = prompt}));
  }

  static Texts ids(const Brannock::Statuses& listing) {
    Texts texts;
    for (const StatusPtr& status : listing) texts.push_back(status->task_id);
    return texts;
  }

  test::LogCapture log;
  test::ManualClock clock{1000};
  std::string slow_report;
  std::string failing_report;
  std::map<std::string, Texts> reports;  ///< The states by worker, with "!" if there was an error.
  Texts executed;
  Moment last_deadline;
  std::optional<Brannock> pool;
};

TEST_F(BrannockTest, WorkersRunInTurnAndAreArchivedWithTheirOutcome) {
  const StatusPtr first = run(pool->submit({.id = "3f9c0a1b2c4d", .timeout = 3s}));
  submit("b", "failno luck");
  submit("c", "fail");
  settle();
  EXPECT_EQ(last_deadline, Moment(3s));
  EXPECT_THAT(ids(pool->list_running()), ElementsAre("3f9c0a1b2c4d"));
  EXPECT_THAT(ids(pool->list_queued()), ElementsAre("b", "c"));
  clock.advance(10s);
  EXPECT_THAT(ids(pool->list_all()), ElementsAre("b", "c", "3f9c0a1b2c4d"));
  EXPECT_EQ(dump_line(pool->stats().to_dict()),
            R"({"max_workers": 1, "active_count": 1, "queued_count": 1, "total_submitted": 3, )"
            R"("total_completed": 1, "total_failed": 0, "completed_history": 1})");
  clock.advance(20s);

  EXPECT_EQ(pool->get_status("3f9c0a1b2c4d"), first);
  EXPECT_EQ(first->to_dict(), parse_json(R"({"task_id": "3f9c0a1b2c4d", "state": "completed",
      "name": "Worker-3f9c0a", "model_used": "", "current_step": "Done", "steps_completed": 0,
      "progress_pct": 100, "result": "summary", "error": null, "started_at": 1000,
      "completed_at": 1010, "duration": 10})"));
  EXPECT_THAT(reports["b"], ElementsAre("queued", "running", "failed!"));
  EXPECT_EQ(pool->get_status("b")->current_step, "Failed: no luck");
  EXPECT_EQ(pool->get_status("c")->current_step, "Failed: Unknown error");
  EXPECT_EQ(pool->stats().total_failed, 2);
  EXPECT_THAT(log.lines(), Contains("error tavrel.brannock: Worker b failed: no luck"));
}

TEST_F(BrannockTest, ACancellationHasItsEffectWhereverTheRunIs) {
  const struct {
    const char* where;
    double after;  ///< Seconds from the submission; the slot comes free after 20.
    const char* slow_report;
    Texts reports;
    const char* step;
    double duration;
    int completed, failed;
  } cases[] = {
      {.where = "not started",
       .after = -1,
       .slow_report = "",
       .reports = {"queued", "cancelled"},
       .step = "",
       .duration = 0,
       .completed = 0,
       .failed = 0},
      {.where = "waiting for a slot",
       .after = 1,
       .slow_report = "",
       .reports = {"queued", "cancelled"},
       .step = "",
       .duration = 0,
       .completed = 0,
       .failed = 0},
      {.where = "running report",
       .after = 22,
       .slow_report = "running",
       .reports = {"queued", "running", "cancelled"},
       .step = "",
       .duration = 0,
       .completed = 0,
       .failed = 0},
      {.where = "executor",
       .after = 22,
       .slow_report = "",
       .reports = {"queued", "running", "cancelled", "cancelled!"},
       .step = "Cancelled",
       .duration = 2,
       .completed = 0,
       .failed = 1},
      {.where = "executor, slow listener",
       .after = 22,
       .slow_report = "cancelled",
       .reports = {"queued", "running", "cancelled", "cancelled!"},
       .step = "Cancelled",
       .duration = 2,
       .completed = 0,
       .failed = 1},
      {.where = "final report",
       .after = 32,
       .slow_report = "completed",
       .reports = {"queued", "running", "completed", "cancelled"},
       .step = "Done",
       .duration = 10,
       .completed = 1,
       .failed = 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.where);
    open();
    slow_report = "";
    submit("first");
    submit("second");
    test::Background<bool> cancelled(call_async([&]() -> Async<bool> {
      co_await pool->submit({.id = "victim"});
      if (row.after >= 0) co_await clock.sleep(Seconds(row.after));
      co_return co_await pool->cancel("victim");
    }));
    clock.advance(19s);
    submit("last");
    slow_report = row.slow_report == std::string("running") ? "running" : "";
    clock.advance(2s);
    slow_report = row.slow_report;
    clock.advance(100s);

    EXPECT_TRUE(cancelled.get());
    EXPECT_FALSE(run(pool->cancel("victim")));
    const StatusPtr status = pool->get_status("victim");
    EXPECT_EQ(status->state, CANCELLED);
    EXPECT_GT(status->completed_at, WallTime());
    EXPECT_EQ(status->started_at > WallTime(), row.after > 20);
    EXPECT_EQ(status->current_step, row.step);
    EXPECT_EQ(status->duration, Seconds(row.duration));
    EXPECT_EQ(reports["victim"], row.reports);
    EXPECT_EQ(std::ranges::count(executed, "victim"), row.completed + row.failed);
    EXPECT_EQ(pool->stats().total_completed, 3 + row.completed) << "the slot must pass on";
    EXPECT_EQ(pool->stats().total_failed, row.failed);
    EXPECT_EQ(pool->stats().completed_history, 4);
  }
  EXPECT_THAT(log.lines(), testing::Not(Contains(testing::StartsWith("error"))));
}

TEST_F(BrannockTest, ACancelledRunHoldsItsSlotThroughItsFinalReport) {
  slow_report = "cancelled";
  submit("a");
  submit("b");
  settle();
  const test::Background<bool> cancelled(pool->cancel("a"));
  clock.advance(4s);
  EXPECT_THAT(executed, ElementsAre("a"));
  clock.advance(1s);
  EXPECT_THAT(executed, ElementsAre("a", "b"));
}

TEST_F(BrannockTest, ARunThatAbsorbsItsCancellationCompletesAndSparesANewWorkerWithItsId) {
  const StatusPtr stubborn = submit("a", "stubborn");
  settle();
  const StatusPtr second = run([&]() -> Async<StatusPtr> {
    co_await pool->cancel("a");
    co_return co_await pool->submit({.id = "a"});
  });
  settle();
  EXPECT_EQ(stubborn->state, COMPLETED);
  EXPECT_EQ(pool->get_status("a"), second);
  EXPECT_THAT(ids(pool->list_running()), ElementsAre("a"));
}

TEST_F(BrannockTest, AnExecutorsOwnRecordIsShownButTheArchiveCarriesTheOutcome) {
  for (const WorkerState outcome : {COMPLETED, CANCELLED}) {
    open();
    submit("a", "own record");
    settle();
    EXPECT_EQ(pool->get_status("a")->state, TIMEOUT);
    if (outcome == CANCELLED) run(pool->cancel("a"));
    clock.advance(10s);
    const StatusPtr status = pool->get_status("a");
    EXPECT_EQ(status->state, outcome);
    EXPECT_EQ(status->progress_pct, 100);
    EXPECT_EQ(status->name + status->model_used, "Worker-am");
    EXPECT_EQ(status->steps_completed, 2);
  }
}

TEST_F(BrannockTest, AFailingListenerDoesNotStopARun) {
  const std::pair<const char*, WorkerState> cases[] = {
      {"running", COMPLETED}, {"completed", COMPLETED}, {"timeout", FAILED}};
  for (const auto& [report, outcome] : cases) {
    failing_report = report;
    submit(report, "own record");
    clock.advance(10s);
    EXPECT_EQ(pool->get_status(report)->state, outcome) << report;
  }
  EXPECT_EQ(pool->list_completed().size(), 3);
  EXPECT_THAT(log.lines(), Contains("error tavrel.brannock: Failed to broadcast final status for "
                                    "completed: deaf"));
}

TEST_F(BrannockTest, SubmitAndCancelPassOnTheListenersFailure) {
  failing_report = "queued";
  EXPECT_THROW(submit("a"), std::runtime_error);
  EXPECT_FALSE(run(pool->cancel("a")));
  EXPECT_THAT(ids(pool->list_queued()), ElementsAre("a"));

  failing_report = "cancelled";
  submit("a");
  settle();
  EXPECT_THROW(run(pool->cancel("a")), std::runtime_error);
  settle();
  EXPECT_THAT(ids(pool->list_completed()), ElementsAre("a"));
}

TEST_F(BrannockTest, RefusesNoSlotsNoExecutorAndAnIdInUse) {
  EXPECT_THROW(Brannock(0), ValueError);
  EXPECT_THROW(run(pool->submit_many({{.id = "a"}, {.id = "a"}, {.id = "b"}})), ValueError);
  pool->set_executor({});
  EXPECT_EQ(test::error_from([&] { submit("c"); }), "No executor set — call set_executor() first");
  EXPECT_EQ(pool->stats().total_submitted, 1);
}

TEST_F(BrannockTest, ANewLimitHoldsForNewWorkersAndANewExecutorForAllThatWait) {
  submit("a");
  const StatusPtr waiting = submit("b");
  settle();
  pool->set_max_workers(25);
  EXPECT_EQ(pool->max_workers(), 20);
  pool->set_max_workers(0);
  submit("c");
  submit("d");
  settle();
  EXPECT_THAT(ids(pool->list_running()), ElementsAre("a", "c"));
  pool->set_executor([](const auto&, auto, Moment) -> Async<std::string> { co_return "new"; });
  clock.advance(10s);
  EXPECT_EQ(waiting->result, "new");
}

TEST_F(BrannockTest, WaitsPollEverMoreSlowlyAndEndAtTheirTimeOut) {
  submit("a");
  submit("b");
  EXPECT_EQ(run(pool->wait_for("unknown")), nullptr);
  EXPECT_EQ(run(pool->wait_for("b", 0s))->state, QUEUED);
  test::Background one(pool->wait_for("a"));
  test::Background impatient(pool->wait_all({"b", "unknown", "a"}, 1s));
  test::Background all(pool->wait_all());
  clock.advance(1.11s);
  EXPECT_THAT(impatient.get(), ElementsAre(pool->get_status("b"), pool->get_status("a")));
  submit("later");
  clock.advance(9.13s);  // The tenth look comes 10.25 seconds after the first.
  EXPECT_FALSE(one.done());
  clock.advance(0.02s);
  ASSERT_TRUE(one.done());
  EXPECT_EQ(one.get()->state, COMPLETED);
  clock.advance(10s);
  ASSERT_TRUE(all.done());
  EXPECT_EQ(all.get().size(), 2);
}

TEST_F(BrannockTest, CleanUpCancelsAllAndTheHistoryIsBounded) {
  for (int i = 1; i <= 200; ++i) submit(std::to_string(i));
  EXPECT_EQ(run(pool->cancel_all()), 200);
  EXPECT_EQ(pool->list_completed(0).size(), 200);
  submit("201");
  slow_report = "cancelled";
  test::Background cleanup(pool->cleanup());
  settle();
  const StatusPtr latecomer = submit("late");
  clock.advance(100s);
  EXPECT_EQ(latecomer->state, CANCELLED);
  EXPECT_EQ(pool->list_active().size(), 0);
  EXPECT_EQ(pool->list_completed(0).at(0)->task_id, "102");
  EXPECT_EQ(pool->list_completed().size(), 50);
  EXPECT_EQ(pool->list_all().size(), 20);
}

TEST_F(BrannockTest, DestroyingThePoolEndsItsRunsInSilence) {
  for (const char* prompt : {"", "stubborn"}) {
    for (const char* report : {"", "running", "completed"}) {
      open();
      slow_report = report;
      submit("a", prompt);
      submit("b");
      clock.advance(slow_report == "completed" ? 12s : 2s);
      const auto before = reports;
      pool.reset();
      clock.advance(100s);
      EXPECT_EQ(reports, before) << prompt << report;
    }
  }
}

TEST(WorkerRecords, TheDictionaryFormsCutAndRound) {
  const Json task = WorkerTask{.prompt = std::string(199, 'p') + "éé"}.to_dict();
  EXPECT_EQ(task["prompt"], std::string(199, 'p') + "é...");
  EXPECT_EQ(WorkerTask::from_dict(task).to_dict(), task);
  const Json status =
      WorkerStatus{.progress_pct = 66.65, .result = std::string(501, 'r'), .duration = 2.675s}
          .to_dict();
  EXPECT_EQ(status["result"], std::string(500, 'r'));
  EXPECT_EQ(status["progress_pct"], 66.7);
  EXPECT_EQ(status["duration"], 2.67);
}

}  // namespace
}  // namespace tavrel::brannock
