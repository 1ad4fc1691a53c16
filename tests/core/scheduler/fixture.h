/// A scheduler on a driven clock in Berlin's time zone, whose runs take as long as the test says.
#pragma once

#include <cstdlib>
#include <ctime>

#include "support/expect.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "tavrel/base/files.h"
#include "tavrel/core/scheduler/scheduler.h"

namespace tavrel::scheduler {

class SchedulerTest : public testing::Test {
 protected:
  static constexpr double START = 1'735'707'570;  // 2025-01-01 05:59:30 in Berlin.

  SchedulerTest() {
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    open();
  }

  /// Ends the scheduler, and makes a new one on the same store.
  void open() {
    jobs.reset();
    jobs.emplace([this](JobPtr job) { return fire(std::move(job)); },
                 [this](Json event) { return listen(std::move(event)); }, std::nullopt, clock);
  }

  Async<std::string> fire(JobPtr job) {
    fired_at.push_back(epoch_seconds(clock.now()));
    co_await clock.sleep(run_time);
    if (job->prompt == "fail") throw std::runtime_error("no luck");
    if (job->prompt == "give up") throw Cancelled{};
    co_return job->prompt;
  }

  Async<> listen(Json event) {
    events.push_back(std::move(event));
    if (listener_fails) throw std::runtime_error("deaf");
    co_return;
  }

  JobPtr every(int seconds, int max_runs = 0) {
    return jobs->add_job({.job_type = JobType::INTERVAL,
                          .interval_seconds = std::chrono::seconds(seconds),
                          .max_runs = max_runs});
  }

  JobPtr once(const std::string& id, double time, const std::string& prompt = "") {
    return jobs->add_job(
        {.id = id, .job_type = JobType::ONCE, .prompt = prompt, .next_run = wall_time(time)});
  }

  void run_for(Seconds duration) {
    run(jobs->start());
    clock.advance(duration);
  }

  [[nodiscard]] Json stored() const { return parse_json(read_bytes(path)); }

  const fs::path path = home_dir() / ".tavrel/scheduler.json";
  test::LogCapture log;
  test::ManualClock clock{START};
  Seconds run_time{};
  bool listener_fails = false;
  std::vector<double> fired_at;
  std::vector<Json> events;
  std::optional<Scheduler> jobs;
};

/// The dictionary form of each job or run.
template <typename Record>
Json dicts(const std::vector<Record>& records) {
  Json listing = Json::array();
  for (const Record& record : records) {
    if constexpr (requires { record->to_dict(); }) {
      listing.push_back(record->to_dict());
    } else {
      listing.push_back(record.to_dict());
    }
  }
  return listing;
}

/// The member `key` of each record in `listing`.
inline Json column(const Json& listing, const char* key) {
  Json values = Json::array();
  for (const Json& record : listing) values.push_back(record[key]);
  return values;
}

}  // namespace tavrel::scheduler
