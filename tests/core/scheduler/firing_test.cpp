#include "core/scheduler/fixture.h"
#include "support/full_disk.h"
#include "support/scratch.h"
#include "tavrel/base/async/loop.h"
#include "tavrel/core/scheduler/local_time.h"

namespace tavrel::scheduler {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::StartsWith;

TEST_F(SchedulerTest, ALongRunFiresOnceAndTheNextCountsFromItsStart) {
  const JobPtr job = every(3600);
  jobs->pause_job(every(30)->id);
  once("unscheduled", 0);
  run_time = 120s;
  run(jobs->start());
  run_for(3720s);

  EXPECT_THAT(fired_at, ElementsAre(START + 3600));
  ASSERT_EQ(column(events, "type"), Json({"scheduler_job_fired", "scheduler_job_completed"}));
  EXPECT_EQ(events[0]["job"]["next_run"], START + 7200);
  EXPECT_EQ(events[0]["job"]["run_count"], 0);
  const Json execution = {{"job_id", job->id},
                          {"job_name", ""},
                          {"started_at", START + 3600},
                          {"started_at_human", "2025-01-01 06:59:30"},
                          {"completed_at", START + 3720},
                          {"duration", 120},
                          {"success", true},
                          {"result", "Completed"},
                          {"error", ""},
                          {"model_used", ""},
                          {"worker_id", ""}};
  EXPECT_EQ(events[1]["execution"], execution);
  EXPECT_EQ(stored()["executions"][0], execution);
  EXPECT_EQ(stored()["jobs"][job->id]["next_run"], START + 7200);
  EXPECT_EQ(stored()["jobs"][job->id]["run_count"], 1);
}

TEST_F(SchedulerTest, OccurrencesMissedWhileClosedFireOnceAtTheStart) {
  jobs->add_job({.schedule = "0 * * * *"});
  clock.advance(36'060s);
  open();
  run_for(90s);
  EXPECT_THAT(fired_at, ElementsAre(START + 36'060));
}

TEST_F(SchedulerTest, AOneShotJobCompletesHoweverItsRunOrItsListenerFares) {
  listener_fails = true;
  for (const char* prompt : {"fine", "fail", "give up"}) once(prompt, START, prompt);
  run_for(90s);
  const Json runs = dicts(jobs->list_executions());
  EXPECT_EQ(column(runs, "success"), Json({true, false, false}));
  EXPECT_EQ(column(runs, "result"), Json({"fine", "", ""}));
  EXPECT_EQ(column(runs, "error"), Json({"", "no luck", ""}));
  EXPECT_EQ(column(stored()["jobs"], "state"), Json({"completed", "completed", "completed"}));
  EXPECT_EQ(events.size(), 6);
  EXPECT_THAT(log.lines(), Contains("error tavrel.scheduler: Failed to announce job fine: deaf"));
  EXPECT_THAT(log.lines(), Contains("error tavrel.scheduler: Job fail failed: no luck"));
}

TEST_F(SchedulerTest, FiringsInFlightCountTowardsTheLimit) {
  const JobPtr job = every(30, 3);
  run_time = 200s;
  run_for(150s);
  jobs->resume_job(job->id);  // Schedules it again while its last run is in flight.
  clock.advance(90s);
  EXPECT_EQ(job->run_count, 1);
  EXPECT_EQ(job->next_run, WallTime());
  clock.advance(1000s);
  EXPECT_THAT(fired_at, ElementsAre(START + 30, START + 60, START + 90));
  EXPECT_EQ(job->state, JobState::COMPLETED);

  jobs->resume_job(job->id);
  clock.advance(1000s);
  EXPECT_EQ(job->run_count, 4);
  EXPECT_EQ(job->state, JobState::COMPLETED);
}

TEST_F(SchedulerTest, ClockChangesNeitherRepeatNorDropARun) {
  const struct {
    const char* schedule;
    const char* from;
    double later;  ///< Seconds after `from` at which the job is added.
    std::vector<std::string> expected;
  } cases[] = {
      {.schedule = "30 2 * * *",
       .from = "2025-03-30 00:00:00",
       .later = 0,
       .expected = {"03:30 CEST"}},
      {.schedule = "30 2 * * *",
       .from = "2025-10-26 00:00:00",
       .later = 0,
       .expected = {"02:30 CEST"}},
      {.schedule = "30 2,3 * * *",
       .from = "2025-10-26 02:10:00",
       .later = 3600,
       .expected = {"03:30 CET"}},
      {.schedule = "0,59 2-3 * * *",
       .from = "2025-10-26 02:10:00",
       .later = 0,
       .expected = {"02:59 CEST", "03:00 CET", "03:59 CET"}},
  };
  for (const auto& [schedule, from, later, expected] : cases) {
    clock.set_now(epoch_seconds(first_instant(parse_local_time(from))) + later);
    jobs->add_job({.id = "nightly", .schedule = schedule});
    run_for(std::chrono::hours(8));
    std::vector<std::string> times;
    for (const double time : std::exchange(fired_at, {})) {
      times.push_back(format_local_time(wall_time(time), "%H:%M %Z"));
    }
    EXPECT_EQ(times, expected) << schedule << " from " << from;
  }
}

TEST_F(SchedulerTest, ARunOutlastsAStopAPauseAndARemoval) {
  const JobPtr paused = every(30);
  const JobPtr removed = every(30);
  every(40);
  run_time = 100s;
  run_for(30s);
  jobs->pause_job(paused->id);
  jobs->remove_job(removed->id);
  run(jobs->stop());
  EXPECT_FALSE(jobs->running());
  clock.advance(300s);
  EXPECT_EQ(column(stored()["executions"], "job_id"), Json({paused->id, removed->id}));
  EXPECT_EQ(column(stored()["jobs"], "state"), Json({"paused", "active"}));
  EXPECT_EQ(jobs->list_executions(50, removed->id).size(), 1);

  run_for(0s);
  EXPECT_EQ(fired_at.size(), 3);
}

TEST_F(SchedulerTest, RunsCutOffByTheEndAreRecordedAsInterruptedAndFireAtTheNextStart) {
  once("begun", START);
  jobs->add_job({.id = "hourly", .schedule = "0 * * * *"});
  run_time = 100s;
  run_for(60s);
  run(jobs->stop());
  once("not begun", START);
  const Task starting(jobs->start());
  run_until([&] { return jobs->get_job("not begun")->next_run == WallTime(); });
  jobs.reset();
  clock.advance(200s);
  EXPECT_EQ(events.size(), 2);
  const Json runs = stored()["executions"];
  EXPECT_EQ(column(runs, "job_id"), Json({"begun", "hourly"}));
  EXPECT_EQ(column(runs, "success"), Json({false, false}));
  EXPECT_THAT(runs[0]["error"].get<std::string>(), StartsWith("Interrupted"));
  EXPECT_EQ(column(stored()["jobs"], "next_run"), Json({START, START + 30, START}));
  EXPECT_EQ(column(stored()["jobs"], "run_count"), Json({0, 0, 0}));

  open();
  run_time = 0s;
  run_for(0s);
  EXPECT_EQ(column(dicts(jobs->list_executions()), "job_id"),
            Json({"begun", "hourly", "not begun"}));
  EXPECT_EQ(column(dicts(jobs->list_executions()), "success"), Json({true, true, true}));
}

// A claimed run that nothing will settle is made again at the next look, and the log says why: a
// claim whose owner has gone, and one that cannot be read whole, whoever wrote it.
TEST_F(SchedulerTest, AClaimThatNothingWillSettleIsTakenBackAndSaysWhy) {
  const Json gone = {{"pid", 1}, {"started", 0}, {"boot", "another start"}};
  const Json due = START - 60;
  const auto claim = [&](const char* key, const Json& value) {
    Json whole = {{"job_id", "j"}, {"due", due}, {"owner", gone}};
    whole[key] = value;
    return whole;
  };
  constexpr const char* ENDED = "process 1 ended during its run, before the run was recorded";
  const std::tuple<Json, std::string, bool> cases[] = {
      // The claim, what the log says after "is due again: ", and whether it names the job.
      {claim("due", START + 3600), ENDED, true},  // Claimed before the clock was set back.
      {claim("due", 1e300), ENDED, true},
      {claim("due", 0), "'due' must be a time after the epoch, not 0", true},
      {claim("due", "soon"), "'due' must be a number, not a text", true},
      {claim("owner", 5), "'owner' must be an object, not a number", true},
      {claim("owner", {{"pid", 1}, {"started", -1}, {"boot", "b"}}),
       "'owner.started' must not be negative, not -1", true},
      {claim("owner", {{"pid", 0}, {"started", 0}, {"boot", "b"}}),
       "'owner.pid' must be above 0, not 0", true},
      {claim("owner", {{"pid", 1}, {"started", 0}}), "'owner.boot' is required", true},
      {claim("job_id", 5), "'job_id' must be a text, not a number", false},
      {7, "'claim' must be an object, not a number", false},
  };
  for (const auto& [damaged, why, names_job] : cases) {
    SCOPED_TRACE(dump_line(damaged));
    const Json jobs_before = {{"j", {{"id", "j"}, {"job_type", "once"}, {"next_run", 0}}}};
    test::put_file(path, dump_indented({{"jobs", jobs_before}, {"claims", {{"c", damaged}}}}));
    fired_at.clear();
    const std::size_t logged = log.lines().size();
    open();
    run_for(0s);
    EXPECT_EQ(fired_at.size(), names_job ? 1 : 0);
    EXPECT_FALSE(stored().contains("claims")) << stored()["claims"];
    const std::string reason = why == ENDED ? why : "the claim c on its run cannot be read: " + why;
    const std::vector<std::string> lines = log.lines();
    EXPECT_THAT(std::vector(lines.begin() + static_cast<std::ptrdiff_t>(logged), lines.end()),
                Contains("warning tavrel.scheduler: " +
                         (names_job ? "Job  (j) is due again: " + reason
                                    : "Dropped a claimed run of no stored job: " + reason)));
  }
}

TEST_F(SchedulerTest, ARunningSchedulerTakesInWhatAnotherOneStored) {
  const std::string paused = every(60)->id;
  once("removed", START + 60);
  once("changed", START + 60, "old");
  run_time = 10s;
  run_for(0s);
  Scheduler other({}, {}, std::nullopt, clock);
  other.add_job(
      {.id = "added", .job_type = JobType::ONCE, .prompt = "new", .next_run = wall_time(START)});
  other.pause_job(paused);
  other.remove_job("removed");
  other.update_job("changed", {{"prompt", "new"}});
  clock.advance(90s);
  EXPECT_EQ(column(dicts(jobs->list_executions()), "job_id"), Json({"added", "changed"}));
  EXPECT_EQ(column(dicts(jobs->list_executions()), "result"), Json({"new", "new"}));
  EXPECT_EQ(column(stored()["jobs"], "id"), Json({paused, "changed", "added"}));
  EXPECT_EQ(column(stored()["jobs"], "state"), Json({"paused", "completed", "completed"}));

  // Paused elsewhere during its run, a job keeps both that and the run's outcome.
  jobs->resume_job(paused);
  run_time = 100s;
  clock.advance(60s);
  other.pause_job(paused);
  clock.advance(100s);
  EXPECT_EQ(stored()["jobs"][paused]["state"], "paused");
  EXPECT_EQ(stored()["jobs"][paused]["run_count"], 1);
  EXPECT_EQ(stored()["executions"].size(), 3);
}

TEST_F(SchedulerTest, SchedulersThatShareAStoreFireEachRunOnce) {
  once("once", START);
  jobs->add_job({.id = "hourly", .schedule = "0 * * * *"});
  const std::string every_minute = every(60)->id;
  Scheduler other([this](JobPtr job) { return fire(std::move(job)); }, {}, std::nullopt, clock);
  run_time = 10s;
  run(jobs->start());
  run(other.start());
  clock.advance(3640s);
  EXPECT_EQ(fired_at.size(), 63);
  EXPECT_EQ(column(stored()["jobs"], "run_count"), Json({1, 2, 60}));
  EXPECT_EQ(other.get_job(every_minute)->run_count, 60);
}

TEST_F(SchedulerTest, ADueJobThatCannotBeClaimedInTheStoreStaysDueUntilItCan) {
  once("j", START + 30);
  {
    const test::FullDisk full;
    run_for(60s);
    EXPECT_THAT(fired_at, testing::IsEmpty());
  }
  clock.advance(30s);
  EXPECT_THAT(fired_at, ElementsAre(START + 90));
  EXPECT_THAT(log.lines(),
              Contains("warning tavrel.scheduler: Job j stays due until the store can be written"));
}

TEST_F(SchedulerTest, TheHistoryIsBounded) {
  every(30);
  run_for(500 * 30s);
  EXPECT_EQ(jobs->list_executions(0).size(), 500);
  clock.advance(30s);
  EXPECT_EQ(jobs->list_executions(0).size(), 250);
  EXPECT_EQ(jobs->list_executions(-20).size(), 230);
  EXPECT_EQ(jobs->list_executions().at(49).started_at, clock.now());
  EXPECT_EQ(stored()["executions"], dicts(jobs->list_executions(100)));
}

}  // namespace
}  // namespace tavrel::scheduler
