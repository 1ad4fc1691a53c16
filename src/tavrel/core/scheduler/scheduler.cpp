// The job table. The loop and the firings are in firing.cpp.

#include "tavrel/core/scheduler/scheduler.h"

#include <algorithm>
#include <limits>

#include "tavrel/base/arguments.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/numbers.h"
#include "tavrel/core/scheduler/cron.h"
#include "tavrel/platform/assistant/settings.h"

namespace tavrel::scheduler {
namespace {

double next_cron_run(const ScheduledJob& job, double now) {
  try {
    const CronExpression cron(job.schedule);
    LocalTime next = cron.next_occurrence(local_time_at(now));
    // In the hour that a clock change repeats, a time still ahead on the clock has already been.
    while (first_instant(next) <= now) next = cron.next_occurrence(next);
    return first_instant(next);
  } catch (const ValueError& error) {
    LOG.error("Invalid cron expression for job {}: {}", job.id, error.what());
    return 0;
  }
}

}  // namespace

Scheduler::Scheduler(JobFireCallback on_fire, EventCallback on_event,
                     const std::optional<fs::path>& storage_path, Clock& clock)
    : _callbacks(std::make_shared<Callbacks>(Callbacks{std::move(on_fire), std::move(on_event)})),
      _clock(clock),
      _store(storage_path ? *storage_path : assistant::tavrel_dir() / "scheduler.json"),
      _jobs(_store.load()) {}

JobPtr Scheduler::add_job(JobPtr job) {
  job->next_run = _calc_next_run(*job);
  _jobs.put(job->id, job);
  _save();
  LOG.info("Job added: {} ({}) — next run: {}", job->name, job->id,
           format_timestamp(job->next_run));
  return job;
}

JobPtr Scheduler::update_job(const std::string& job_id, const Json& updates) {
  JobPtr job = _jobs.get(job_id);
  if (!job) return nullptr;
  ScheduledJob updated = job->with(require_object(updates, "updates"));
  if (updated.id != job->id) throw ValueError("A job's 'id' cannot be updated");
  if (updates.contains("schedule") || updates.contains("interval_seconds")) {
    updated.next_run = _calc_next_run(updated);
  }
  *job = std::move(updated);
  _save();
  return job;
}

bool Scheduler::remove_job(const std::string& job_id) {
  const JobPtr job = _jobs.get(job_id);  // `job_id` may be this record's own field.
  if (!job) return false;
  _jobs.erase(job_id);
  _save();
  LOG.info("Job removed: {}", job_id);
  return true;
}

bool Scheduler::pause_job(const std::string& job_id) {
  const JobPtr job = _jobs.get(job_id);
  if (!job) return false;
  job->state = JobState::PAUSED;
  _save();
  return true;
}

bool Scheduler::resume_job(const std::string& job_id) {
  const JobPtr job = _jobs.get(job_id);
  if (!job) return false;
  job->state = JobState::ACTIVE;
  job->next_run = _calc_next_run(*job);
  _save();
  return true;
}

Json Scheduler::list_jobs() const {
  std::vector<JobPtr> jobs;
  for (const auto& [id, job] : _jobs) jobs.push_back(job);
  std::ranges::stable_sort(jobs, {}, [](const JobPtr& job) {
    return job->next_run == 0 ? std::numeric_limits<double>::infinity() : job->next_run;
  });
  Json listing = Json::array();
  for (const JobPtr& job : jobs) listing.push_back(job->to_dict());
  return listing;
}

Json Scheduler::list_executions(int limit, const std::string& job_id) const {
  std::vector<const JobExecution*> chosen;
  for (const JobExecution& execution : _executions) {
    if (job_id.empty() || execution.job_id == job_id) chosen.push_back(&execution);
  }
  Json listing = Json::array();
  for (std::size_t i = slice_index(-std::int64_t{limit}, chosen.size()); i < chosen.size(); ++i) {
    listing.push_back(chosen[i]->to_dict());
  }
  return listing;
}

Json Scheduler::stats() const {
  const auto count = [&](JobState state) {
    return std::ranges::count(_jobs, state, [](const auto& entry) { return entry.second->state; });
  };
  std::int64_t runs = 0;
  for (const auto& [id, job] : _jobs) runs += job->run_count;
  return {{"running", running()},
          {"total_jobs", _jobs.size()},
          {"active_jobs", count(JobState::ACTIVE)},
          {"paused_jobs", count(JobState::PAUSED)},
          {"total_executions", runs},
          {"recent_executions", _executions.size()}};
}

double Scheduler::_calc_next_run(const ScheduledJob& job) const {
  switch (job.job_type) {
    case JobType::CRON:
      return next_cron_run(job, _clock.now());
    case JobType::INTERVAL:
      if (job.interval_seconds <= 0) return 0;
      return (job.last_run != 0 ? job.last_run : _clock.now()) +
             static_cast<double>(job.interval_seconds);
    case JobType::ONCE:
      return job.next_run;
  }
  return 0;
}

}  // namespace tavrel::scheduler
