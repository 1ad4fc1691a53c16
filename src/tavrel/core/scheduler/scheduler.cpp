// The job table. The loop and the firings are in firing.cpp.

#include "tavrel/core/scheduler/scheduler.h"

#include <algorithm>

#include "tavrel/base/arguments.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/numbers.h"
#include "tavrel/core/scheduler/cron.h"
#include "tavrel/platform/assistant/settings.h"

namespace tavrel::scheduler {
namespace {

// Searches on the local clock and turns each match into an instant, since one clock reading can
// occur twice. Say the clock goes back from 03:00 to 02:00 and the schedule is 02:30 daily: at the
// second 02:15 the search finds 02:30, whose first instant was 45 minutes ago, so the loop moves
// on to tomorrow. A ValueError gives the epoch, which keeps the job in the table but unscheduled.
WallTime next_cron_run(const ScheduledJob& job, WallTime now) {
  try {
    const CronExpression cron(job.schedule);
    LocalTime next = cron.next_occurrence(local_time_at(now));
    // In the hour that a clock change repeats, a time still ahead on the clock has already been.
    while (first_instant(next) <= now) next = cron.next_occurrence(next);
    return first_instant(next);
  } catch (const ValueError& error) {
    LOG.error("Invalid cron expression for job {}: {}", job.id, error.what());
    return {};
  }
}

}  // namespace

// The table is loaded through the store, so the class must go on declaring `_store` before
// `_jobs`: members are initialised in the order of their declaration.
Scheduler::Scheduler(JobFireCallback on_fire, EventCallback on_event,
                     const std::optional<fs::path>& storage_path, Clock& clock)
    : _callbacks(std::make_shared<Callbacks>(Callbacks{std::move(on_fire), std::move(on_event)})),
      _clock(clock),
      _store(storage_path ? *storage_path : assistant::tavrel_dir() / "scheduler.json", clock),
      _jobs(_store.load()) {}

JobPtr Scheduler::add_job(JobPtr job) {
  const StoreLock lock = _lock_and_refresh();
  job->stamp(_clock.now());
  // Replaces whatever `next_run` the caller set, except for a once job, whose own `next_run` comes
  // back unchanged.
  job->next_run = _calc_next_run(*job);
  const JobPtr replaced = _jobs.get(job->id);
  _jobs.put(job->id, job);
  _save_or_undo([&] {
    if (replaced) {
      _jobs.put(job->id, replaced);
    } else {
      _jobs.erase(job->id);
    }
  });
  LOG.info("Job added: {} ({}) — next run: {}", job->name, job->id,
           format_timestamp(job->next_run));
  return job;
}

// The update is built and checked on a copy, so a refused one throws before the shared record is
// touched.
JobPtr Scheduler::update_job(const std::string& job_id, const Json& updates) {
  const auto change = [&](ScheduledJob& job) {
    ScheduledJob updated = job.with(updates, "updates");
    // The table is keyed by id, so a record with a new one would sit under the wrong key.
    if (updated.id != job.id) throw ValueError("A job's 'id' cannot be updated");
    if (updates.contains("schedule") || updates.contains("interval_seconds")) {
      updated.next_run = _calc_next_run(updated);
    }
    // Assigned into the existing record, so that everyone who holds its pointer sees the change.
    job = std::move(updated);
  };
  return _change_job(job_id, change);
}

bool Scheduler::remove_job(const std::string& job_id) {
  const StoreLock lock = _lock_and_refresh();
  if (!_jobs.contains(job_id)) return false;
  const std::string id = job_id;  // `job_id` may be the record's own field.
  // Stored before it is taken out, so that a failure leaves it in its place.
  JobTable kept;
  for (const auto& [other, job] : _jobs) {
    if (other != id) kept.put(other, job);
  }
  if (const auto failure = _store.save(kept)) throw std::runtime_error(*failure);
  // This may free the last reference to the record, so only the copied id is used from here on.
  _jobs = std::move(kept);
  LOG.info("Job removed: {}", id);
  return true;
}

bool Scheduler::pause_job(const std::string& job_id) {
  return _change_job(job_id, [](ScheduledJob& job) { job.state = JobState::PAUSED; }) != nullptr;
}

bool Scheduler::resume_job(const std::string& job_id) {
  const auto change = [this](ScheduledJob& job) {
    job.state = JobState::ACTIVE;
    job.next_run = _calc_next_run(job);
  };
  return _change_job(job_id, change) != nullptr;
}

JobPtr Scheduler::get_job(const std::string& job_id) {
  _store.refresh(_jobs);
  return _jobs.get(job_id);
}

std::vector<JobPtr> Scheduler::list_jobs() {
  _store.refresh(_jobs);
  std::vector<JobPtr> jobs;
  for (const auto& [id, job] : _jobs) jobs.push_back(job);
  // The epoch would sort first, so an unscheduled job counts as the latest time instead. Jobs due
  // at the same time keep the table's order.
  std::ranges::stable_sort(jobs, {}, [](const JobPtr& job) {
    return job->next_run == WallTime() ? WallTime::max() : job->next_run;
  });
  return jobs;
}

std::vector<JobExecution> Scheduler::list_executions(int limit, const std::string& job_id) const {
  std::vector<const JobExecution*> chosen;
  for (const JobExecution& execution : _executions) {
    if (job_id.empty() || execution.job_id == job_id) chosen.push_back(&execution);
  }
  std::vector<JobExecution> listing;
  // The limit is negated to count from the end: 50 of 80 runs starts at index 30, 0 starts at 0,
  // and -5 starts at 5. Widening it first keeps the negation of the smallest int from overflowing.
  for (std::size_t i = slice_index(-std::int64_t{limit}, chosen.size()); i < chosen.size(); ++i) {
    listing.push_back(*chosen[i]);
  }
  return listing;
}

Json Scheduler::stats() {
  _store.refresh(_jobs);
  const auto count = [&](JobState state) {
    return std::ranges::count(_jobs, state, [](const auto& entry) { return entry.second->state; });
  };
  std::int64_t runs = 0;
  // This total adds up the counters kept in the jobs, so it drops when a job is removed;
  // "recent_executions" counts the runs in this scheduler's own list.
  for (const auto& [id, job] : _jobs) runs = saturating_add(runs, job->run_count);
  return {{"running", running()},
          {"total_jobs", _jobs.size()},
          {"active_jobs", count(JobState::ACTIVE)},
          {"paused_jobs", count(JobState::PAUSED)},
          {"total_executions", runs},
          {"recent_executions", _executions.size()}};
}

// The lock comes first: a process writing between the refresh and the lock would leave the change
// to be made on an outdated table. The caller must hold the result until its save is done.
StoreLock Scheduler::_lock_and_refresh() {
  StoreLock lock = _store.lock();
  _store.refresh(_jobs);
  return lock;
}

void Scheduler::_save_or_undo(const std::function<void()>& undo) {
  if (const auto failure = _store.save(_jobs)) {
    undo();
    throw std::runtime_error(*failure);
  }
}

// Only a failed save is undone here. A `change` that throws must do so before it alters the
// record, as the one in `update_job` does.
JobPtr Scheduler::_change_job(const std::string& job_id,
                              const std::function<void(ScheduledJob&)>& change) {
  const StoreLock lock = _lock_and_refresh();
  const JobPtr job = _jobs.get(job_id);
  if (!job) return nullptr;
  ScheduledJob before = *job;
  change(*job);
  _save_or_undo([&] { *job = std::move(before); });
  return job;
}

WallTime Scheduler::_calc_next_run(const ScheduledJob& job) const {
  switch (job.job_type) {
    case JobType::CRON:
      return next_cron_run(job, _clock.now());
    case JobType::INTERVAL:
      if (job.interval_seconds <= 0s) return {};
      // Counts from the last run rather than from now: a last run at 1000 and an interval of 60
      // give 1060, even if it is already 5000. A job that never ran waits one full interval.
      return (job.last_run != WallTime() ? job.last_run : _clock.now()) + job.interval_seconds;
    case JobType::ONCE:
      return job.next_run;
  }
  return {};
}

}  // namespace tavrel::scheduler
