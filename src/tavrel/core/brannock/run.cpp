// The run of one worker, from its wait for a slot to its place in the history.

#include <exception>

#include "tavrel/base/errors.h"
#include "tavrel/core/brannock/worker.h"

namespace tavrel::brannock {
namespace {

std::string closing_text(const WorkerStatus& status) {
  switch (status.state) {
    case WorkerState::COMPLETED:
      return "Done";
    case WorkerState::FAILED:
      return "Failed: " +
             (status.error && !status.error->empty() ? *status.error : "Unknown error");
    case WorkerState::TIMEOUT:
      return "Timed out";
    default:
      return "Cancelled";
  }
}

void close_record(WorkerStatus& status, WallTime now) {
  status.completed_at = now;
  status.duration = status.started_at == WallTime() ? Seconds() : now - status.started_at;
  if (!is_final(status.state)) return;
  status.progress_pct = 100;
  status.current_step = closing_text(status);
}

}  // namespace

Async<> Brannock::_run_worker(LinkPtr link, WorkerPtr worker, WorkerTask task) {
  Semaphore::Permit slot = co_await link->pool->_semaphore.acquire();
  worker->record->state = WorkerState::RUNNING;
  worker->record->started_at = link->pool->_clock.now();
  const Moment deadline = link->pool->_clock.monotonic() + task.timeout;
  try {
    co_await _report(link, worker->record);
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): the work matters more.
  }
  if (!link->pool || worker->phase == Worker::Phase::CANCELLED) co_return;

  std::exception_ptr interruption;
  try {
    co_await _execute(link, worker, task, deadline);
  } catch (...) {
    interruption = std::current_exception();
  }
  if (!link->pool) co_return;
  worker->reclaim_record();
  close_record(*worker->record, link->pool->_clock.now());

  if (worker->phase == Worker::Phase::CANCELLED) {
    // Cancellation sticks, so this task could not wait for a report any more.
    link->pool->_final_reports.start(_finish(link, worker, std::move(slot)),
                                     "worker-" + worker->id);
  } else {
    co_await _finish(link, worker, std::move(slot));
  }
  if (interruption) std::rethrow_exception(interruption);
}

/// Calls the executor and records its outcome.
Async<> Brannock::_execute(LinkPtr link, WorkerPtr worker, const WorkerTask& task,
                           Moment deadline) {
  const auto executor = link->pool->_executor;  // `set_executor` may replace it meanwhile.
  WorkerStatus& record = *worker->record;
  try {
    record.result =
        co_await (*executor)(task, std::bind_front(_update_status, link, worker), deadline);
    record.state = WorkerState::COMPLETED;
  } catch (const Cancelled&) {
    record.state = WorkerState::CANCELLED;
    record.error = "Cancelled by user";
    LOG.info("Worker {} was cancelled by user", worker->id);
  } catch (const std::exception& error) {
    record.state = WorkerState::FAILED;
    record.error = error_text(error);
    LOG.error("Worker {} failed: {}", worker->id, error.what());
  }
  if (!link->pool) co_return;
  ++(record.state == WorkerState::COMPLETED ? link->pool->_total_completed
                                            : link->pool->_total_failed);
}

/// Makes the final report and archives the worker, which holds its slot until then.
Async<> Brannock::_finish(LinkPtr link, WorkerPtr worker, Semaphore::Permit /*slot*/) {
  try {
    co_await _report(link, worker->record);
  } catch (const std::exception& error) {
    LOG.error("Failed to broadcast final status for {}: {}", worker->id, error.what());
  }
  if (link->pool) link->pool->_move_to_completed(worker);
}

Async<> Brannock::_update_status(LinkPtr link, WorkerPtr reporter, StatusPtr status) {
  if (!link->pool) co_return;
  // A late report of an archived worker must not show on a new one that has its id.
  const WorkerPtr worker =
      status->task_id == reporter->id ? reporter : link->pool->_active.get(status->task_id);
  if (worker) worker->shown = status;
  co_await _report(link, status);
}

Async<> Brannock::_report(LinkPtr link, StatusPtr status) {
  if (link->on_status_change) co_await link->on_status_change(std::move(status));
}

}  // namespace tavrel::brannock
