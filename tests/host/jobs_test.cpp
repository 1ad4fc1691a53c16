// Scheduled jobs and agent workers through the `tavrel` program, against a stand-in provider.

#include <fmt/format.h>

#include <csignal>
#include <semaphore>

#include "support/expect.h"
#include "support/model_replies.h"
#include "support/program.h"
#include "support/scratch.h"
#include "tavrel/base/files.h"
#include "tavrel/base/scope_exit.h"

namespace tavrel::test {
namespace {

const Json DUE_JOB = {
    {"job", {{"id", "j"}, {"job_type", "once"}, {"next_run", 1}, {"prompt", "Go"}}}};

Json run_due_job(Batch& batch) {
  batch.call("scheduler.add_job", DUE_JOB);
  batch.call("scheduler.start");
  return batch.await_event("execution")["execution"];
}

Json run_worker(Batch& batch, double timeout = 600) {
  batch.call("brannock.submit", {{"task", {{"id", "w"}, {"prompt", "Go"}, {"timeout", timeout}}}});
  return batch.call("brannock.wait_for", {{"task_id", "w"}})["result"];
}

TEST(Jobs, AJobAndAWorkerGetTheAgentsClosingWords) {
  const HttpServer provider([](const ReceivedRequest& request) {
    return request.json()["messages"].size() == 1
               ? model_reply(says("Looking."), uses("t", "bash", {{"command", "echo x >> runs"}}))
               : model_reply(says("All well."));
  });
  use_as_provider(provider);
  Batch batch;
  EXPECT_EQ(run_due_job(batch)["result"], "All well.");
  const Json worker = run_worker(batch);
  EXPECT_EQ(worker["result"], "All well.");
  EXPECT_EQ(worker["steps_completed"], 1);
  EXPECT_EQ(batch.finish(), 0);
  EXPECT_EQ(read_bytes("runs"), "x\nx\n");

  std::vector<std::string> steps;
  for (const Json& line : batch.events()) {
    if (line["event"] == "brannock") steps.push_back(line["data"]["current_step"]);
  }
  EXPECT_THAT(steps, testing::ElementsAre("", "", "Using bash", "Done"));
}

TEST(Jobs, WithoutAKeyAJobAndAWorkerFailAndSayWhy) {
  Batch batch;
  for (const Json& outcome : {run_due_job(batch), run_worker(batch)}) {
    EXPECT_THAT(value_text(outcome["error"]), testing::HasSubstr("ANTHROPIC_API_KEY"));
    EXPECT_FALSE(is_truthy(outcome["result"]));
  }
  EXPECT_EQ(batch.finish(), 1);
}

TEST(Jobs, AWorkerStopsAtItsDeadline) {
  const HttpServer provider({HttpReply{.delivery = Delivery::STALL}});
  use_as_provider(provider);
  Batch batch;
  const Json worker = run_worker(batch, 0.2);
  EXPECT_EQ(worker["state"], "failed");
  EXPECT_EQ(worker["error"], "Timed out after 0.2s");
}

// A signal leaves time to record the run as interrupted; a kill leaves none, and then the next
// scheduler finds the run's owner gone. Either way the run is made again, never lost.
TEST(Jobs, ARunCutOffByTheEndOfItsSchedulerIsMadeAtTheNextStartAndCountedOnce) {
  for (const int ending : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(ending));
    fs::remove(".tavrel/scheduler.json");
    fs::remove(home_dir() / "../batch.log");
    const HttpServer provider({HttpReply{.delivery = Delivery::STALL}, model_reply(says("Done."))});
    use_as_provider(provider);
    Batch().call("scheduler.add_job", DUE_JOB);
    ChildProcess cut_off(Command{.argv = {installation_dir() / "bin/tavrel", "scheduler.start"}});
    ASSERT_TRUE(eventually([&] { return !provider.requests().empty(); }));
    {
      Batch beside;  // While the owner of the run lives, the run is its own.
      beside.call("scheduler.start");
      EXPECT_EQ(beside.call("scheduler.get_job", {{"job_id", "j"}})["result"]["next_run"], 0.0);
      EXPECT_EQ(beside.finish(), 0);
      EXPECT_EQ(provider.requests().size(), 1U);
    }
    ::kill(cut_off.pid(), ending);
    EXPECT_EQ(run(cut_off.wait()), -ending);  // After its clean-up, for a SIGTERM.

    Batch next;
    next.call("scheduler.start");
    EXPECT_EQ(next.await_event("execution")["execution"]["result"], "Done.");
    EXPECT_EQ(next.finish(), 0);
    const Json store = parse_json(read_bytes(".tavrel/scheduler.json"));
    EXPECT_EQ(store["jobs"]["j"]["state"], "completed");
    EXPECT_EQ(store["jobs"]["j"]["run_count"], 1);
    EXPECT_FALSE(store.contains("claims")) << store["claims"];
    const Json& executions = store["executions"];
    if (ending == SIGTERM) {
      ASSERT_EQ(executions.size(), 2U);
      EXPECT_THAT(value_text(executions[0]["error"]), testing::StartsWith("Interrupted"));
    } else {
      EXPECT_EQ(executions.size(), 1U);
      EXPECT_THAT(read_bytes(home_dir() / "../batch.log"),
                  testing::HasSubstr(fmt::format("Job  (j) is due again: process {} ended during "
                                                 "its run, before the run was recorded",
                                                 cut_off.pid())));
    }
  }
}

TEST(Jobs, ChangesFromAnotherProcessOutlastTheRunningSchedulersSave) {
  std::counting_semaphore<> replies(0);
  const HttpServer provider([&](const ReceivedRequest& /*request*/) {
    replies.acquire();
    return model_reply(says("Done."));
  });
  const ScopeExit answer_all([&] { replies.release(100); });
  use_as_provider(provider);
  Batch running;
  for (const char* id : {"paused", "removed"}) {
    running.call("scheduler.add_job",
                 {{"job", {{"id", id}, {"job_type", "interval"}, {"interval_seconds", 3600}}}});
  }
  running.call("scheduler.add_job", DUE_JOB);
  running.call("scheduler.start");
  ASSERT_TRUE(eventually([&] { return !provider.requests().empty(); }));

  const std::vector<std::vector<std::string>> elsewhere = {
      {"scheduler.add_job", R"(job:={"id": "added", "job_type": "once", "next_run": 4e9})"},
      {"scheduler.pause_job", "job_id=paused"},
      {"scheduler.remove_job", "job_id=removed"}};
  for (const auto& call : elsewhere) EXPECT_EQ(run_tavrel(call).exit_code, 0) << call[0];
  replies.release();
  EXPECT_EQ(running.await_event("execution")["execution"]["result"], "Done.");

  const Json jobs = parse_json(read_bytes(".tavrel/scheduler.json"))["jobs"];
  Json states = Json::object();
  for (const auto& [id, job] : jobs.items()) states[id] = job["state"];
  EXPECT_EQ(states, Json({{"paused", "paused"}, {"j", "completed"}, {"added", "active"}}));
  EXPECT_EQ(running.finish(), 0);
}

TEST(Jobs, AJobThatCannotBeStoredIsNotAdded) {
  const auto added = run_tavrel_on_full_disk(
      {"scheduler.add_job", "job:=" + dump_line({{"prompt", std::string(600, 'p')}})});
  EXPECT_EQ(added.exit_code, 1);
  EXPECT_THAT(added.errors, testing::HasSubstr("Failed to save scheduler state: "));
  EXPECT_EQ(run_tavrel({"scheduler.list_jobs"}).output, "[]\n");
}

TEST(Jobs, CronAndModelChoiceAnswerInText) {
  Batch batch;
  const Json cron = {{"expression", "0 6 * * *"}, {"after", "2025-01-01 06:00:00"}};
  EXPECT_EQ(batch.call("cron.next_occurrence", cron)["result"], "2025-01-02 06:00:00");
  const Json model =
      batch.call("sondrel.select_for_worker", {{"task_description", "Hi"}})["result"];
  EXPECT_EQ(batch.call("sondrel.get_litellm_model_string", {{"spec", model}})["result"],
            "anthropic/claude-sonnet-4-6");
}

}  // namespace
}  // namespace tavrel::test
