// Submitting and cancelling workers. Their runs are in run.cpp, the queries in queries.cpp.

#include "tavrel/core/brannock/brannock.h"

#include <algorithm>

#include "tavrel/base/errors.h"
#include "tavrel/base/scope_exit.h"
#include "tavrel/base/text.h"
#include "tavrel/core/brannock/worker.h"

namespace tavrel::brannock {
namespace {

constexpr int MOST_WORKERS = 20;
constexpr std::size_t HISTORY_LIMIT = 200;
constexpr std::ptrdiff_t HISTORY_AFTER_TRIM = 100;

std::size_t slots_for(int max_workers) {
  if (max_workers < 1) throw ValueError("'max_workers' must be at least 1");
  return static_cast<std::size_t>(max_workers);
}

}  // namespace

Brannock::Brannock(int max_workers, WorkerExecutor executor, StatusCallback on_status_change,
                   Clock& clock)
    : _max_workers(max_workers),
      _semaphore(slots_for(max_workers)),
      _executor(std::make_shared<WorkerExecutor>(std::move(executor))),
      _link(std::make_shared<Link>(Link{_lifeline.link(), std::move(on_status_change)})),
      _clock(clock) {}

Brannock::~Brannock() {
  for (const auto& [id, worker] : _active) worker->run.cancel();
}

void Brannock::set_max_workers(int value) {
  _max_workers = std::clamp(value, 1, MOST_WORKERS);
  LOG.info("Max workers updated to {}", _max_workers);
  _semaphore = Semaphore(slots_for(_max_workers));
}

void Brannock::set_executor(WorkerExecutor executor) {
  _executor = std::make_shared<WorkerExecutor>(std::move(executor));
}

Async<StatusPtr> Brannock::submit(WorkerTask task) {
  if (!*_executor) throw std::runtime_error("No executor set — call set_executor() first");
  if (const auto other = _active.get(task.id); other && other->phase != Worker::Phase::STRANDED) {
    throw ValueError(fmt::format("Worker {} is still registered", task.id));
  }
  ++_total_submitted;
  const auto status = std::make_shared<WorkerStatus>(
      WorkerStatus{.task_id = task.id,
                   .name = task.name.empty() ? "Worker-" + first_chars(task.id, 6) : task.name});
  const auto worker = std::make_shared<Worker>(Worker{.id = task.id, .record = status});
  _active.put(task.id, worker);

  ScopeExit strand([&] { worker->phase = Worker::Phase::STRANDED; });
  co_await _report(_link, status);
  strand.dismiss();

  LOG.info("Worker submitted: {} ({})", task.name, task.id);
  if (_active.get(task.id) == worker) {  // Unless a clean-up came during the report.
    worker->phase = Worker::Phase::STARTED;
    worker->run = Task(_run_worker(_link, worker, std::move(task)), "worker-" + worker->id);
  }
  co_return status;
}

Async<std::vector<StatusPtr>> Brannock::submit_many(std::vector<WorkerTask> tasks) {
  std::vector<StatusPtr> statuses;
  statuses.reserve(tasks.size());
  for (WorkerTask& task : tasks) statuses.push_back(co_await submit(std::move(task)));
  co_return statuses;
}

Async<bool> Brannock::cancel(std::string task_id) {
  const WorkerPtr worker = _active.get(task_id);
  if (!worker || !worker->has_run()) co_return false;
  worker->phase = Worker::Phase::CANCELLED;
  worker->run.cancel();
  worker->reclaim_record();
  worker->record->state = WorkerState::CANCELLED;
  worker->record->completed_at = _clock.now();
  co_await _report(_link, worker->record);
  _move_to_completed(worker);
  LOG.info("Worker cancelled: {}", task_id);
  co_return true;
}

Async<int> Brannock::cancel_all() {
  int count = 0;
  for (const std::string& id : _registered_ids()) {
    if (co_await cancel(id)) ++count;
  }
  co_return count;
}

Async<> Brannock::cleanup() {
  co_await cancel_all();
  // A worker that was submitted meanwhile must not run on where nobody can see or stop it.
  for (const auto& [id, worker] : std::exchange(_active, {})) {
    worker->phase = Worker::Phase::CANCELLED;
    worker->record->state = WorkerState::CANCELLED;
    worker->run.cancel();
  }
  LOG.info("Brannock cleaned up");
}

void Brannock::_move_to_completed(const WorkerPtr& worker) {
  // Both `cancel` and the run come here, and by then the id may be a new worker's.
  if (_active.get(worker->id) != worker) return;
  _active.erase(worker->id);
  _completed.push_back(worker->record);
  if (_completed.size() > HISTORY_LIMIT) {
    _completed.erase(_completed.begin(), _completed.end() - HISTORY_AFTER_TRIM);
  }
}

std::vector<std::string> Brannock::_registered_ids() const {
  std::vector<std::string> ids;
  for (const auto& [id, worker] : _active) {
    if (worker->has_run()) ids.push_back(id);
  }
  return ids;
}

}  // namespace tavrel::brannock
