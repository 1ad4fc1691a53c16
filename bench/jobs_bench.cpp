// The cron search, the scheduler's store, and the worker pool's queue.

#include <stdexcept>

#include "compare.h"
#include "support/scratch.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/files.h"
#include "tavrel/core/brannock/brannock.h"
#include "tavrel/core/scheduler/cron.h"
#include "tavrel/core/scheduler/scheduler.h"
#include "tavrel/core/scheduler/store.h"

namespace tavrel::bench {
namespace {

void require(bool condition, const char* complaint) {
  if (!condition) throw std::runtime_error(complaint);
}

// The expression asks for midnight on 31 February. Giving up with a `ValueError` is therefore the
// right outcome for the search, and finding any date is the failure.
void search_for_a_day_that_never_comes() {
  const scheduler::CronExpression cron("0 0 31 2 *");
  const auto after = scheduler::parse_local_time("2025-01-01 00:00:00");
  const auto search = [&] {
    try {
      std::ignore = cron.next_occurrence(after);
    } catch (const ValueError&) {
      return;
    }
    // This stands outside the `try`, so its own exception cannot be taken for the expected one.
    require(false, "the search found 31 February");
  };
  const auto test_each_minute = [&] {
    // These are 527,040 minutes, one day more than the 525,600 of 2025, so each day of that year
    // is tested, February included.
    for (int minute = 1; minute <= 366 * 24 * 60; ++minute) {
      require(!cron.matches(after + std::chrono::minutes(minute)), "31 February matched");
    }
  };
  // Both sides are repeated alike, which leaves their ratio as it was while making the short
  // search long enough to time. The returned function holds its own copy of `work`, but `work`
  // still refers to `cron` and `after`, so it must not outlive this function.
  const auto often = [](auto work) {
    return [work] {
      for (int i = 0; i < 20; ++i) work();
    };
  };
  compare({.what = "20 cron searches for 31 February", .peer = "minute by minute", .at_most = 0.01},
          often(search), often(test_each_minute));
}

/// Prints its best time, so that the interpreter's start is left out.
constexpr const char* PYTHON_SAVE = R"(
import json, os, time
data, times = json.load(open("ours.json")), []
for _ in range(15):
    start = time.perf_counter()
    with open("theirs.json", "w") as file:
        file.write(json.dumps(data, indent=2))
        file.flush()
        os.fsync(file.fileno())
    times.append(time.perf_counter() - start)
print(min(times))
)";

// Both sides report their best of 15 here, so the result goes to `report` and not through
// `compare`. Our saves must come first, because the Python script loads the `ours.json` that they
// leave behind.
void save_a_thousand_jobs() {
  scheduler::JobTable jobs;
  for (int i = 0; i < 1000; ++i) {
    const auto job = std::make_shared<scheduler::ScheduledJob>(
        scheduler::ScheduledJob{.name = "Morning news",
                                .schedule = "0 6 * * *",
                                .prompt = "Summarise the headlines — briefly.",
                                .next_run = wall_clock_now() + Seconds(i)});
    jobs.put(job->id, job);
  }
  scheduler::Store store("ours.json");
  Seconds ours = Seconds::max();
  const auto change = [&] {  // As every change is made: locked, and up to date with the file.
    // The lock is held until `change` returns, so taking it and letting it go are both part of the
    // time.
    const StoreLock lock = store.lock();
    store.refresh(jobs);
    (void)store.save(jobs);
  };
  for (int i = 0; i < 15; ++i) ours = std::min(ours, time_of(change));
  const Seconds python(std::stod(run_program({"python3", "-c", PYTHON_SAVE})));
  // Equal bytes show that both sides wrote the same data. Our store must match `json.dumps` in key
  // order, indentation and number format, and in writing the dash of the prompt as an ASCII
  // escape.
  require(read_bytes("ours.json") == read_bytes("theirs.json"), "the two files differ");
  report({.what = "saving 1,000 jobs", .peer = "Python", .at_most = 1}, ours, python);
}

/// Prints its best time, as `PYTHON_SAVE` does.
constexpr const char* PYTHON_LOAD = R"(
import json, time
times = []
for _ in range(5):
    start = time.perf_counter()
    with open("many.json") as file:
        json.load(file)
    times.append(time.perf_counter() - start)
print(min(times))
)";

// The file is written once, untimed, and then both sides read that same file five times and report
// their best.
void load_forty_thousand_jobs() {
  constexpr std::size_t JOBS = 40'000;
  {
    scheduler::JobTable jobs;
    for (std::size_t i = 0; i < JOBS; ++i) {
      const auto job = std::make_shared<scheduler::ScheduledJob>(
          scheduler::ScheduledJob{.name = "Morning news",
                                  .schedule = "0 6 * * *",
                                  .prompt = "Summarise the headlines — briefly.",
                                  .next_run = wall_clock_now() + Seconds(static_cast<double>(i)),
                                  .metadata = {{"topic", "news"}}});
      jobs.put(job->id, job);
    }
    scheduler::Store store("many.json");
    // The end of this block releases the lock before the timed loads open the file.
    const StoreLock lock = store.lock();
    require(!store.save(jobs), "the jobs were not saved");
  }
  Seconds ours = Seconds::max();
  for (int i = 0; i < 5; ++i) {
    ours = std::min(ours, time_of([] {
                      // The scheduler is built, asked for its count and destroyed inside the timed
                      // call. Checking the count also keeps an incomplete load from passing as a
                      // fast one.
                      scheduler::Scheduler loaded({}, {}, fs::path("many.json"));
                      require(loaded.stats()["total_jobs"] == JOBS, "jobs went missing");
                    }));
  }
  const Seconds python(std::stod(run_program({"python3", "-c", PYTHON_LOAD})));
  // Python stops at parsed dictionaries, while our side ends with a working `Scheduler`. At 0.1 s
  // for Python, ours may take 0.3 s.
  report({.what = "loading 40,000 jobs", .peer = "Python's json.load", .at_most = 3}, ours, python);
}

// Sends `queued` tasks at a time through one pool, `rounds` times over. `queued` must be at least
// 1, since the wait looks at the last status of each batch.
void run_workers(int rounds, int queued) {
  brannock::Brannock pool(3, [](const auto&, auto, Moment) -> Async<std::string> {
    // Makes each worker give way once before it finishes, so that workers overlap as real ones
    // would.
    co_await yield_now();
    co_return "done";
  });
  for (int round = 0; round < rounds; ++round) {
    run([&]() -> Async<> {
      // Only the last task is waited for by its state. The total checked after the rounds covers
      // the others.
      const auto statuses = co_await pool.submit_many(
          std::vector<brannock::WorkerTask>(static_cast<std::size_t>(queued)));
      while (!is_final(statuses.back()->state)) co_await yield_now();
    });
  }
  require(pool.stats().total_completed == rounds * queued, "a worker did not complete");
}

}  // namespace
}  // namespace tavrel::bench

int main() {
  using namespace tavrel::bench;
  const tavrel::test::ScratchHome home;
  tavrel::set_log_level(tavrel::LogLevel::WARNING);
  search_for_a_day_that_never_comes();
  save_a_thousand_jobs();
  load_forty_thousand_jobs();
  // Both sides complete 10,000 tasks, as 1 x 10,000 and as 100 x 100, so the ratio shows what a
  // long queue adds to the cost of each task.
  compare(
      {.what = "10,000 agent workers queued at once", .peer = "100 at a time", .at_most = 2},
      [] { run_workers(1, 10'000); }, [] { run_workers(100, 100); });
}
