/// Keeps jobs that run a prompt on a cron schedule, at an interval or once, and fires them when
/// due.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavrel/base/async/clock.h"
#include "tavrel/base/async/lifeline.h"
#include "tavrel/base/async/task.h"
#include "tavrel/core/scheduler/records.h"
#include "tavrel/core/scheduler/store.h"

namespace tavrel::scheduler {

/// How many runs `list_executions` gives when not told.
inline constexpr int EXECUTIONS_SHOWN = 50;
/// How often a started scheduler looks for due jobs.
inline constexpr Seconds TICK = 30s;

/// Runs a due job and gives its result text. An error marks the run as failed.
using JobFireCallback = std::function<Async<std::string>(JobPtr job)>;

/// Is told "scheduler_job_fired" before each run and "scheduler_job_completed" after it.
using EventCallback = std::function<Async<>(Json event)>;

/// Several schedulers, in this process or others, may share one store. Each change is made on the
/// jobs as stored, and saved at once; one that cannot be saved is undone and throws. Look-ups and
/// listings give what the store holds now. A due job fires once, however many schedulers watch
/// the store: the one that first records in the store that the job has moved on fires it. An
/// unknown job is no error, but gives null or false. Use from the loop's thread only.
class Scheduler {
 public:
  /// Loads the jobs from `storage_path`, by default "scheduler.json" in the assistant's directory.
  /// Either callback may be empty. `clock` must outlive the scheduler.
  explicit Scheduler(JobFireCallback on_fire = {}, EventCallback on_event = {},
                     const std::optional<fs::path>& storage_path = std::nullopt,
                     Clock& clock = system_clock());
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  /// Cancels the firings in flight, which leaves their jobs due as they were, and saves their runs
  /// as interrupted ones. No callback is called any more.
  ~Scheduler();

  /// Looks for due jobs at once, and then every `TICK`. A due job fires only once its claim is
  /// stored: while the store cannot be written, it stays due. Does nothing when already running.
  Async<> start();

  /// Fires no more jobs. Firings in flight go on, and are recorded and reported as usual.
  Async<> stop();

  [[nodiscard]] bool running() const { return !_task.done(); }

  /// Returns once no firing is in flight, each one recorded and reported. While the scheduler
  /// runs, a job that comes due meanwhile is waited for too.
  [[nodiscard]] Async<> wait_idle() const { return _firing_tasks.join(); }

  /// Schedules the job, in place of any other with its id. One whose schedule is malformed or never
  /// comes is kept unscheduled.
  JobPtr add_job(JobPtr job);
  JobPtr add_job(ScheduledJob job) {
    return add_job(std::make_shared<ScheduledJob>(std::move(job)));
  }

  /// Sets the fields that `updates` names; "schedule" and "interval_seconds" also schedule the job
  /// anew. Throws, and changes nothing, for what `ScheduledJob::with` refuses and for another id.
  JobPtr update_job(const std::string& job_id, const Json& updates);

  bool remove_job(const std::string& job_id);
  bool pause_job(const std::string& job_id);

  /// Makes a job of any state active, and schedules it anew.
  bool resume_job(const std::string& job_id);

  [[nodiscard]] JobPtr get_job(const std::string& job_id);

  /// The soonest first, the unscheduled last.
  [[nodiscard]] std::vector<JobPtr> list_jobs();

  /// The last `limit` runs since construction, oldest first; 0 gives all, and -k all but the first
  /// k.
  [[nodiscard]] std::vector<JobExecution> list_executions(int limit = EXECUTIONS_SHOWN,
                                                          const std::string& job_id = {}) const;

  [[nodiscard]] Json stats();

 private:
  struct Callbacks {
    JobFireCallback on_fire;
    EventCallback on_event;
  };

  struct Firing {
    JobPtr job;
    WallTime was_due_at;
    std::string claim;                      ///< Its identifier in the store.
    std::optional<JobExecution> execution;  ///< Absent until the firing begins.
  };

  [[nodiscard]] WallTime _calc_next_run(const ScheduledJob& job) const;
  /// The store's lock, with the table brought up to date.
  StoreLock _lock_and_refresh();

  /// Saves, or else undoes the change and throws.
  void _save_or_undo(const std::function<void()>& undo);

  /// Changes an existing job as one step of the store; null for an unknown one.
  JobPtr _change_job(const std::string& job_id, const std::function<void(ScheduledJob&)>& change);

  /// Records runs that ended: holding the store's lock, on the table brought up to date. A failure
  /// to save is only logged; the next save catches up.
  void _store_runs(const std::function<void()>& record);

  Async<> _loop();
  /// Makes due again the jobs whose runs other processes claimed and never recorded, having
  /// ended; such a run may thus be made twice, but is never lost.
  void _take_back_abandoned_runs();
  void _fire_due_jobs();
  [[nodiscard]] bool _last_run_is_in_flight(const JobPtr& job) const;
  /// Reaches the scheduler through `scheduler`, since a cancelled callback unwinds after it has
  /// gone.
  static Async<> _fire_job(OwnerLink<Scheduler> scheduler, std::shared_ptr<Firing> firing);
  void _record(const JobPtr& job, JobExecution& execution);
  void _keep(const JobExecution& execution);

  /// Shared with the firings, since a cancelled callback unwinds after the scheduler has gone.
  std::shared_ptr<const Callbacks> _callbacks;
  Clock& _clock;
  Store _store;
  JobTable _jobs;
  std::vector<JobExecution> _executions;
  std::list<std::shared_ptr<Firing>> _in_flight;
  TaskGroup _firing_tasks;
  Task _task;
  Lifeline<Scheduler> _lifeline{*this};
};

}  // namespace tavrel::scheduler
