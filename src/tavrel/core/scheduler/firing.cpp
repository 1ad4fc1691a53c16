// The scheduler's loop, and the life of one firing.

#include <algorithm>
#include <exception>
#include <optional>

#include "tavrel/base/errors.h"
#include "tavrel/base/numbers.h"
#include "tavrel/core/scheduler/scheduler.h"

namespace tavrel::scheduler {
namespace {

constexpr std::size_t HISTORY_LIMIT = 500;
constexpr std::ptrdiff_t HISTORY_AFTER_TRIM = 250;
constexpr const char* INTERRUPTED =
    "Interrupted: the program ended during the run; the job stays due";

/// Has the job due at `due` at the latest, for a run that was due then and was not made.
void make_due_again(ScheduledJob& job, WallTime due) {
  job.next_run = job.next_run == WallTime() ? due : std::min(job.next_run, due);
}

/// A listener that fails must not cost the job its run.
Async<> announce(const EventCallback& on_event, const ScheduledJob& job) {
  try {
    if (on_event) co_await on_event({{"type", "scheduler_job_fired"}, {"job", job.to_dict()}});
  } catch (const std::exception& error) {
    LOG.error("Failed to announce job {}: {}", job.id, error.what());
  }
}

Async<> run_job(const JobFireCallback& on_fire, const JobPtr& job, JobExecution& execution) {
  try {
    if (on_fire) execution.result = co_await on_fire(job);
    if (execution.result.empty()) execution.result = "Completed";
    execution.success = true;
  } catch (const std::exception& error) {
    execution.error = error_text(error);
    LOG.error("Job {} failed: {}", job->id, execution.error);
  }
}

}  // namespace

Scheduler::~Scheduler() {
  if (_in_flight.empty()) return;
  const auto firings = std::exchange(_in_flight, {});
  _store_runs([&] {
    for (const auto& firing : firings) {
      ScheduledJob& job = *firing->job;
      make_due_again(job, firing->was_due_at);
      _store.release(firing->claim);
      if (!firing->execution) continue;
      JobExecution& execution = *firing->execution;
      execution.completed_at = _clock.now();
      execution.duration = execution.completed_at - execution.started_at;
      execution.success = false;
      execution.error = INTERRUPTED;
      _keep(execution);
    }
  });
}

Async<> Scheduler::start() {
  if (running()) co_return;
  _task = Task(_loop(), "scheduler");
  LOG.info("Scheduler started with {} jobs", _jobs.size());
}

Async<> Scheduler::stop() {
  const Task loop = std::exchange(_task, {});
  loop.cancel();
  co_await loop.join();
  LOG.info("Scheduler stopped");
}

Async<> Scheduler::_loop() {
  try {
    while (true) {
      _store.refresh(_jobs);
      _take_back_abandoned_runs();
      _fire_due_jobs();
      co_await _clock.sleep(TICK);
    }
  } catch (const Cancelled&) {
    LOG.debug("Scheduler loop cancelled");
  }
}

void Scheduler::_fire_due_jobs() {
  const WallTime now = _clock.now();
  const auto due = [&](const JobPtr& job) {
    return job->state == JobState::ACTIVE && job->next_run != WallTime() && now >= job->next_run &&
           !_last_run_is_in_flight(job);
  };
  if (std::ranges::none_of(_jobs, due, [](const auto& entry) { return entry.second; })) return;
  std::optional<StoreLock> lock;
  try {
    lock.emplace(_lock_and_refresh());  // Another scheduler may have claimed them meanwhile.
  } catch (const std::exception&) {
    return;  // Logged; they stay due.
  }

  std::vector<std::shared_ptr<Firing>> claims;
  for (const auto& [id, job] : _jobs) {
    if (!due(job)) continue;
    claims.push_back(_in_flight.emplace_back(std::make_shared<Firing>(Firing{
        .job = job, .was_due_at = job->next_run, .claim = _store.claim(id, job->next_run)})));
    // Moved on before the run, so that the ticks during a long run do not fire it again.
    if (job->job_type == JobType::ONCE || _last_run_is_in_flight(job)) {
      job->next_run = {};
    } else if (job->job_type == JobType::INTERVAL && job->interval_seconds > 0s) {
      job->next_run = now + job->interval_seconds;
    } else {
      job->next_run = _calc_next_run(*job);
    }
  }

  // Only the scheduler whose claim reaches the file fires the job.
  if (_store.save(_jobs)) {
    for (const auto& claim : claims) {
      claim->job->next_run = claim->was_due_at;
      _store.release(claim->claim);
      _in_flight.remove(claim);
      LOG.warning("Job {} stays due until the store can be written", claim->job->id);
    }
    return;
  }
  for (const auto& claim : claims) {
    _firing_tasks.start(_fire_job(_lifeline.link(), claim), "job-" + claim->job->id);
  }
}

void Scheduler::_take_back_abandoned_runs() {
  if (_store.abandoned_runs().empty()) return;
  std::optional<StoreLock> lock;
  try {
    lock.emplace(_lock_and_refresh());  // Another scheduler may have taken them back meanwhile.
  } catch (const std::exception&) {
    return;  // Logged; they are taken back once the store can be had.
  }
  const std::vector<AbandonedRun> abandoned = _store.abandoned_runs();
  for (const AbandonedRun& run : abandoned) {
    _store.release(run.claim_id);
    if (const JobPtr job = _jobs.get(run.job_id)) {
      make_due_again(*job, run.due);
      LOG.warning("Job {} ({}) is due again: {}", job->name, job->id, run.why);
    } else {
      LOG.warning("Dropped a claimed run of no stored job: {}", run.why);
    }
  }
  if (!abandoned.empty()) (void)_store.save(_jobs);  // A failure is logged; the next save tries.
}

bool Scheduler::_last_run_is_in_flight(const JobPtr& job) const {
  if (job->max_runs <= 0) return false;
  const auto in_flight = std::ranges::count(_in_flight, job, &Firing::job);
  return in_flight > 0 && job->run_count >= job->max_runs - in_flight;
}

Async<> Scheduler::_fire_job(OwnerLink<Scheduler> scheduler, std::shared_ptr<Firing> firing) {
  const auto callbacks = scheduler->_callbacks;
  const JobPtr& job = firing->job;
  LOG.info("Firing job: {} ({})", job->name, job->id);
  JobExecution& execution = firing->execution.emplace(JobExecution{
      .job_id = job->id, .job_name = job->name, .started_at = scheduler->_clock.now()});

  std::exception_ptr interruption;
  try {
    co_await announce(callbacks->on_event, *job);
    if (scheduler) co_await run_job(callbacks->on_fire, job, execution);
  } catch (...) {
    interruption = std::current_exception();
  }
  if (!scheduler) co_return;

  scheduler->_in_flight.remove(firing);
  scheduler->_store_runs([&] {
    scheduler->_record(job, execution);
    scheduler->_store.release(firing->claim);
  });
  if (callbacks->on_event) {
    co_await callbacks->on_event(
        {{"type", "scheduler_job_completed"}, {"execution", execution.to_dict()}});
  }
  if (interruption) std::rethrow_exception(interruption);
}

void Scheduler::_record(const JobPtr& job, JobExecution& execution) {
  execution.completed_at = _clock.now();
  execution.duration = execution.completed_at - execution.started_at;
  job->last_run = execution.started_at;
  job->run_count = saturating_add(job->run_count, 1);
  if (job->job_type == JobType::ONCE || (job->max_runs > 0 && job->run_count >= job->max_runs)) {
    job->state = JobState::COMPLETED;
    job->next_run = {};
  } else {
    job->next_run = _last_run_is_in_flight(job) ? WallTime() : _calc_next_run(*job);
  }
  _keep(execution);
}

void Scheduler::_keep(const JobExecution& execution) {
  _executions.push_back(execution);
  if (_executions.size() > HISTORY_LIMIT) {
    _executions.erase(_executions.begin(), _executions.end() - HISTORY_AFTER_TRIM);
  }
  _store.record(execution);
}

void Scheduler::_store_runs(const std::function<void()>& record) {
  std::optional<StoreLock> lock;
  try {
    lock.emplace(_store.lock());
    _store.refresh(_jobs);
  } catch (const std::exception&) {
    lock.reset();  // Logged; what is recorded now is stored with the next save.
  }
  record();
  if (lock) (void)_store.save(_jobs);
}

}  // namespace tavrel::scheduler
