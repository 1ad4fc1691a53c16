#include "core/scheduler/fixture.h"
#include "support/full_disk.h"
#include "support/scratch.h"

namespace tavrel::scheduler {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::StartsWith;

std::vector<std::string> copies_beside(const fs::path& path) {
  std::vector<std::string> contents;
  for (const auto& entry : fs::directory_iterator(path.parent_path())) {
    if (entry.path().native().starts_with(path.native() + ".damaged-"))
      contents.push_back(read_bytes(entry));
  }
  return contents;
}

TEST_F(SchedulerTest, EachKindOfJobIsScheduledByItsOwnRule) {
  const std::pair<const char*, double> cases[] = {
      {R"({"schedule": "0 6 * * *", "next_run": 5})", START + 30},
      {R"({"schedule": "0 0 31 2 *", "next_run": 5, "id": "bad", "name": "Bad"})", 0},
      {R"({"job_type": "interval", "interval_seconds": 60, "next_run": 5})", START + 60},
      {R"({"job_type": "interval", "interval_seconds": 60, "last_run": 100})", 160},
      {R"({"job_type": "interval", "interval_seconds": -1})", 0},
      {R"({"job_type": "once", "next_run": 5})", 5},
  };
  for (const auto& [job, next_run] : cases) {
    EXPECT_EQ(
        epoch_seconds(jobs->add_job(ScheduledJob::from_stored_dict(parse_json(job)))->next_run),
        next_run)
        << job;
  }
  EXPECT_THAT(log.lines(), testing::IsSupersetOf(
                               {"error tavrel.scheduler: Invalid cron expression for job bad: No "
                                "next occurrence found for cron: 0 0 31 2 *",
                                "info tavrel.scheduler: Job added: Bad (bad) — next run: Never"}));
}

TEST_F(SchedulerTest, JobsAreListedSoonestFirstWithTiesInTableOrder) {
  once("A", 1);
  once("B", 0);
  once("C", 100);
  once("D", 300);
  once("A", 300)->run_count = 7;
  jobs->get_job("D")->run_count = std::numeric_limits<std::int64_t>::max();
  EXPECT_TRUE(jobs->pause_job("C"));
  EXPECT_EQ(column(dicts(jobs->list_jobs()), "id"), Json({"C", "A", "D", "B"}));
  EXPECT_EQ(dump_line(jobs->stats()),
            R"({"running": false, "total_jobs": 4, "active_jobs": 3, "paused_jobs": 1, )"
            R"("total_executions": 9223372036854775807, "recent_executions": 0})");
}

TEST_F(SchedulerTest, AnUnknownJobIsNoErrorAndSavesNothing) {
  EXPECT_FALSE(jobs->get_job("x") || jobs->update_job("x", {{"name", "n"}}) ||
               jobs->pause_job("x") || jobs->resume_job("x") || jobs->remove_job("x"));
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(SchedulerTest, OnlyANewScheduleOrAResumeSchedulesAnew) {
  const JobPtr job = every(60);
  clock.advance(10s);
  EXPECT_EQ(jobs->update_job(job->id, {{"state", "disabled"}, {"next_run", 5}}), job);
  EXPECT_EQ(job->next_run, wall_time(5));
  jobs->pause_job(job->id);
  EXPECT_EQ(job->next_run, wall_time(5));
  jobs->resume_job(job->id);
  EXPECT_EQ(job->next_run, wall_time(START + 70));
  jobs->update_job(job->id, {{"next_run", 5}, {"job_type", "cron"}, {"schedule", "0 6 * * *"}});
  EXPECT_EQ(stored()["jobs"][job->id]["next_run"], START + 30);
  EXPECT_EQ(stored()["jobs"][job->id]["state"], "active");
}

TEST_F(SchedulerTest, ARefusedUpdateChangesNothing) {
  const JobPtr job = every(60);
  const Json before = job->to_stored_dict();
  const Json refused = parse_json(R"({"id": "other", "state": "running", "job_type": 1,
      "prompt": null, "spawn_worker": "false", "interval_seconds": 0.5, "max_runs": true,
      "next_run": "soon", "metadata": [], "shedule": "0 9 * * *"})");
  for (const auto& [key, value] : refused.items()) {
    EXPECT_THROW(jobs->update_job(job->id, {{"name", "new"}, {key, value}}), std::invalid_argument)
        << key;
    EXPECT_EQ(job->to_stored_dict(), before) << key;
  }
}

TEST_F(SchedulerTest, AJobComesBackWholeFromTheStoreThoughListingsCutIt) {
  std::string prompt;
  for (int i = 0; i < 301; ++i) prompt += "🙂";
  Json job = parse_json(R"({"id": "j", "name": "N", "description": "D", "job_type": "once",
      "schedule": "s", "interval_seconds": 2, "prompt": "", "model_key": "auto",
      "spawn_worker": false, "state": "paused", "created_at": 1.25, "last_run": 1e300,
      "next_run": 1735707600.5, "run_count": 3, "max_runs": 4, "metadata": {"k": [1]},
      "next_run_human": "2025-01-01 06:00:00", "last_run_human": "Invalid"})");
  job["prompt"] = prompt;
  jobs->add_job(ScheduledJob::from_stored_dict(job));
  EXPECT_EQ(read_bytes(path),
            dump_indented({{"jobs", {{"j", job}}}, {"executions", Json::array()}}));

  open();
  EXPECT_EQ(jobs->get_job("j")->to_stored_dict(), job);
  job.erase("metadata");
  job["prompt"] = prompt.substr(0, 1200) + "...";
  EXPECT_EQ(jobs->list_jobs()[0]->to_dict(), job);
  jobs->remove_job("j");
  EXPECT_THAT(copies_beside(path), testing::IsEmpty());
}

TEST_F(SchedulerTest, AJobWithoutItsTimeOfMakingIsStampedByTheSchedulersClock) {
  test::put_file(path, R"({"jobs": {"stored": {"id": "stored", "job_type": "once"}}})");
  clock.advance(5s);
  open();
  EXPECT_EQ(jobs->get_job("stored")->created_at, clock.now());
  clock.advance(5s);
  EXPECT_EQ(once("added", START)->created_at, clock.now());
  EXPECT_EQ(stored()["jobs"]["added"]["created_at"], START + 10);
}

TEST_F(SchedulerTest, ADamagedStoreGivesWhatItCanAndIsKeptAside) {
  const std::pair<std::string, const char*> cases[] = {
      {R"({"jobs": {"a": {"id": "a"}, "b": {"state": "running"}, "c": 3, "d": {"max_runs": "1"},
           "key": {"id": "e", "extra": 1}}})",
       R"(["a", "e"])"},
      {R"({"jobs": {"a": {"id": "a)", "[]"},
      {R"({"jobs": null})", "[]"},
      {R"({"jobs": {"a": {"id": "a"}}, "claims": [{"job_id": "a"}]})", R"(["a"])"},
      {"[]", "[]"},
      {"", "[]"},
  };
  for (const auto& [content, survivors] : cases) {
    SCOPED_TRACE(content);
    fs::remove_all(path.parent_path());
    test::put_file(path, content);
    open();
    EXPECT_EQ(column(dicts(jobs->list_jobs()), "id"), parse_json(survivors));
    every(60);
    every(60);
    EXPECT_THAT(copies_beside(path), ElementsAre(content));
    EXPECT_EQ(stored()["jobs"].size(), parse_json(survivors).size() + 2);
  }
  EXPECT_THAT(log.lines(), Contains("error tavrel.scheduler: Failed to load scheduler state: "
                                    "skipped job 'b': 'state': 'running' is not a valid JobState "
                                    "(one of active, paused, completed, disabled)"));
}

TEST_F(SchedulerTest, LookUpsAndListingsGiveWhatTheStoreHoldsNow) {
  once("paused", START + 60);
  once("removed", START + 60);
  Scheduler other({}, {}, std::nullopt, clock);
  other.pause_job("paused");
  other.remove_job("removed");
  other.add_job({.id = "added", .job_type = JobType::ONCE, .next_run = wall_time(START + 30)});
  EXPECT_EQ(jobs->get_job("paused")->state, JobState::PAUSED);
  EXPECT_EQ(jobs->get_job("removed"), nullptr);
  EXPECT_EQ(column(dicts(jobs->list_jobs()), "id"), Json({"added", "paused"}));
  EXPECT_EQ(jobs->stats()["paused_jobs"], 1);
}

TEST_F(SchedulerTest, AJobThatAnotherWriterDamagedIsKeptAsItWas) {
  for (const char* id : {"damaged", "kept"}) once(id, START + 60);
  Json file = stored();
  file["jobs"]["damaged"]["state"] = "running";
  file["jobs"]["added"] = {{"id", "added"}, {"job_type", "once"}, {"next_run", START}};
  test::put_file(path, dump_indented(file));
  EXPECT_EQ(column(dicts(jobs->list_jobs()), "id"), Json({"added", "kept", "damaged"}));
  EXPECT_EQ(jobs->get_job("damaged")->state, JobState::ACTIVE);
}

TEST_F(SchedulerTest, AChangeThatCannotBeStoredIsUndoneAndReported) {
  once("kept", START + 90);
  once("tied", START + 90);  // Listed after "kept" only while it keeps its place in the table.
  const std::string paused = every(60)->id;
  jobs->pause_job(paused);
  const std::string stored_before = read_bytes(path);
  const Json listed_before = dicts(jobs->list_jobs());
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"add", [&] { once("new", 1); }},
      {"replace", [&] { once("kept", 1); }},
      {"update", [&] { jobs->update_job("kept", {{"name", "renamed"}}); }},
      {"pause", [&] { jobs->pause_job("kept"); }},
      {"resume", [&] { jobs->resume_job(paused); }},
      {"remove", [&] { jobs->remove_job("kept"); }},
  };
  {
    const test::FullDisk full;
    for (const auto& [change, make] : changes) {
      EXPECT_THAT(test::error_from(make), StartsWith("Failed to save scheduler state: ")) << change;
      EXPECT_EQ(dicts(jobs->list_jobs()), listed_before) << change;
    }
  }
  EXPECT_EQ(read_bytes(path), stored_before);
  EXPECT_EQ(std::ranges::count_if(log.lines(),
                                  [](const std::string& line) {
                                    return line.starts_with(
                                        "error tavrel.scheduler: Failed to save scheduler state: ");
                                  }),
            std::size(changes));
}

}  // namespace
}  // namespace tavrel::scheduler
