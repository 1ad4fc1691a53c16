/// Runs the assistant's sub-agents side by side under a limit, and reports every change of status.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tavrel/base/async/clock.h"
#include "tavrel/base/async/lifeline.h"
#include "tavrel/base/async/sync.h"
#include "tavrel/base/async/task.h"
#include "tavrel/base/ordered_map.h"
#include "tavrel/core/brannock/records.h"

namespace tavrel::brannock {

/// The counts of a pool. The active and queued ones are those at hand; the totals run from its
/// making.
struct PoolStats {
  int max_workers = 0;
  std::int64_t active_count = 0;
  std::int64_t queued_count = 0;
  std::int64_t total_submitted = 0;
  std::int64_t total_completed = 0;
  std::int64_t total_failed = 0;
  std::size_t completed_history = 0;

  [[nodiscard]] Json to_dict() const;
};

/// How long `wait_for` and `wait_all` wait when not told, and how many archived workers
/// `list_completed` gives.
inline constexpr Seconds WAIT_FOR_ONE = 300s;
inline constexpr Seconds WAIT_FOR_ALL = 600s;
inline constexpr int COMPLETED_SHOWN = 50;

using StatusCallback = std::function<Async<>(StatusPtr status)>;

/// Does the work of one task and gives its result text; an error fails the worker.
///
/// It may await `report` with the pool's record or one of its own. It must stop by `deadline`, a
/// moment of the pool's monotonic clock, by itself: the pool never interrupts it in the middle of
/// a step.
using WorkerExecutor = std::function<Async<std::string>(const WorkerTask& task,
                                                        StatusCallback report, Moment deadline)>;

/// Workers start in the order of their submission. Use from the loop's thread only.
///
/// Destroying the pool cancels its workers, without further reports. The pool must outlive the
/// calls made on it, and `clock` the pool.
class Brannock {
 public:
  /// Throws `ValueError` for a limit below 1.
  explicit Brannock(int max_workers = 3, WorkerExecutor executor = {},
                    StatusCallback on_status_change = {}, Clock& clock = system_clock());
  Brannock(const Brannock&) = delete;
  Brannock& operator=(const Brannock&) = delete;
  ~Brannock();

  [[nodiscard]] int max_workers() const { return _max_workers; }

  /// Brings `value` into 1 to 20. Workers that already run or wait stay under the old limit, so
  /// until they are done the two limits add up.
  void set_max_workers(int value);

  /// Also serves the workers that are still queued.
  void set_executor(WorkerExecutor executor);

  /// Queues the task and reports it. Throws when there is no executor, or a worker with this id has
  /// not ended. If the report fails, that is thrown and the worker stays queued without ever
  /// running.
  Async<StatusPtr> submit(WorkerTask task);

  /// Stops at the first failure; the tasks before it stay submitted.
  Async<std::vector<StatusPtr>> submit_many(std::vector<WorkerTask> tasks);

  /// False for a worker that is unknown or archived. A failure of the report is thrown.
  Async<bool> cancel(std::string task_id);

  /// Gives the number of workers that it cancelled.
  Async<int> cancel_all();

  /// Cancels every worker, without waiting for them to unwind. The history and the totals stay.
  Async<> cleanup();

  /// Null for a worker that is neither active nor in the history of the last 100 to 200.
  [[nodiscard]] StatusPtr get_status(const std::string& task_id) const;

  using Statuses = std::vector<StatusPtr>;

  [[nodiscard]] Statuses list_active() const;
  [[nodiscard]] Statuses list_running() const { return _list_in_state(WorkerState::RUNNING); }
  [[nodiscard]] Statuses list_queued() const { return _list_in_state(WorkerState::QUEUED); }

  /// The last `limit` archived workers, oldest first; 0 gives all, and -k all but the first k.
  [[nodiscard]] Statuses list_completed(int limit = COMPLETED_SHOWN) const;

  /// The active workers, then the last 20 archived ones.
  [[nodiscard]] Statuses list_all() const;

  [[nodiscard]] PoolStats stats() const;

  /// The worker's status once it is final, or as it stands after `timeout`. The waits poll, so an
  /// agent that waits from inside a worker never ends up awaiting itself.
  [[nodiscard]] Async<StatusPtr> wait_for(std::string task_id,
                                          Seconds timeout = WAIT_FOR_ONE) const;

  /// Likewise for several workers, leaving out the unknown; with no ids, for all those in flight.
  [[nodiscard]] Async<std::vector<StatusPtr>> wait_all(std::vector<std::string> task_ids = {},
                                                       Seconds timeout = WAIT_FOR_ALL) const;

  /// Returns once no worker is queued or running and every final report has been made, those of
  /// the workers submitted meanwhile included. Unlike the waits above, it awaits the runs
  /// themselves, so a worker must not call it.
  [[nodiscard]] Async<> wait_idle() const;

 private:
  struct Worker;
  using WorkerPtr = std::shared_ptr<Worker>;

  /// What a run may still use when it unwinds after the pool has gone.
  struct Link;
  using LinkPtr = std::shared_ptr<Link>;

  static Async<> _run_worker(LinkPtr link, WorkerPtr worker, WorkerTask task);
  static Async<> _execute(LinkPtr link, WorkerPtr worker, const WorkerTask& task, Moment deadline);
  static Async<> _finish(LinkPtr link, WorkerPtr worker, Semaphore::Permit slot);
  static Async<> _update_status(LinkPtr link, WorkerPtr reporter, StatusPtr status);
  static Async<> _report(LinkPtr link, StatusPtr status);
  void _move_to_completed(const WorkerPtr& worker);

  /// The workers that have a run and are not archived.
  [[nodiscard]] std::vector<std::string> _registered_ids() const;
  [[nodiscard]] Statuses _list_in_state(WorkerState state) const;

  Lifeline<Brannock> _lifeline{*this};
  int _max_workers;
  Semaphore _semaphore;
  std::shared_ptr<const WorkerExecutor> _executor;
  LinkPtr _link;
  Clock& _clock;
  OrderedMap<WorkerPtr> _active;
  std::vector<StatusPtr> _completed;
  TaskGroup _final_reports;
  std::int64_t _total_submitted = 0;
  std::int64_t _total_completed = 0;
  std::int64_t _total_failed = 0;
};

}  // namespace tavrel::brannock
