/*
 * Runs each task in a worker process and turns its reply, error or time-out into a result. `spawn`
 * finds the program and checks the limit, `_exchange` starts the process and sends it one command,
 * and then `spawn` stops the worker, stores the result and tells the callbacks, in that order. A
 * refused task skips the process and the store, but still reaches the callbacks. Workers and
 * results are kept by task id; a worker is entered once it has started and stays until `cleanup`,
 * so its status, not its presence, tells whether it runs.
 */
#include "tavrel/core/corvath/corvath.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "tavrel/base/arguments.h"
#include "tavrel/base/async/flow.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/files.h"
#include "tavrel/base/numbers.h"

namespace tavrel::corvath {
namespace {

void take_reply(const Json& reply, SubprocessResult& result) {
  // `_exchange` catches this and makes it a failed result.
  if (reply.is_null()) throw TypeError(fmt::format("Worker {} replied with null", result.task_id));
  result.status = succeeded(reply) ? WorkerStatus::COMPLETED : WorkerStatus::FAILED;
  result.output = member(reply, "result");
  // An error text is kept even when the reply counts as a success.
  if (const Json& error = member(reply, "error"); !error.is_null()) {
    result.error = value_text(error);
  }
}

bool is_installed(const fs::path& program) {
  std::error_code ignored;
  // With the error code, a path that cannot be examined counts as not installed instead of
  // throwing.
  return fs::exists(program, ignored);
}

/// Whatever becomes of one task, the others keep their results.
Async<> store_in(Corvath::Result& slot, std::string task_id, Async<Corvath::Result> spawn) {
  try {
    slot = co_await std::move(spawn);
  } catch (const std::exception& error) {
    slot = std::make_shared<SubprocessResult>(SubprocessResult{
        .task_id = std::move(task_id), .status = WorkerStatus::FAILED, .error = error_text(error)});
  }
}

}  // namespace

Corvath::Corvath(fs::path scratch_dir, Clock& clock)
    : temp_dir(scratch_dir.empty() ? make_temp_dir("tavrel_workers_") : std::move(scratch_dir)),
      _clock(clock) {}

Async<Corvath::Result> Corvath::spawn(SubprocessTask task) {
  const Moment start = _clock.monotonic();
  const auto script = _resolve_worker_script(task.worker_type);
  // Refused before the lock is taken, so an unknown type is reported whatever the number of
  // running workers.
  if (!script) co_return co_await _refuse(task.id, _why_not_installed(task.worker_type));
  {
    const auto permit = co_await _lock.acquire();
    // The permit is held until the refusal has been reported, so a callback that awaited `spawn`
    // from there would wait for a lock that its own caller holds.
    if (std::ssize(_running_workers()) >= max_workers) {
      co_return co_await _refuse(
          task.id, fmt::format("Worker limit reached ({}). Try again later.", max_workers));
    }
  }

  const auto worker =
      std::make_shared<WorkerProcess>(task.id, *script, task.working_dir, task.env,
                                      task.timeout == 0s ? default_timeout : task.timeout, _clock);
  Result result;
  try {
    result = co_await _exchange(worker, std::move(task.command), start);
  } catch (const Cancelled&) {
    // A handler cannot contain `co_await`, so the cancellation is only noted here and the worker
    // is stopped below. Null can mean nothing else, as `_exchange` gives a result whenever it
    // returns.
    result = nullptr;
  }
  // `hurry` reaches only the workers in `_workers`. One that was cancelled during its start is not
  // among them, so it is told here, before it is stopped.
  if (_hurried) worker->hurry();
  if (!result) {
    // The worker may be in the middle of a change, so it gets its grace even now, unless the
    // program is to end at once.
    co_await uncancellable(worker->stop());
    // Thrown again so that the caller's task still ends as cancelled.
    throw Cancelled{};
  }
  co_await worker->stop();
  _results.put(task.id, result);
  co_await _notify(result);
  co_return result;
}

Async<std::vector<Corvath::Result>> Corvath::spawn_many(std::vector<SubprocessTask> tasks) {
  // Made at full size at once, because each `store_in` keeps a reference to its slot while it
  // runs.
  std::vector<Result> results(tasks.size());
  std::vector<Async<>> spawns;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    // Copied first: the order in which arguments are evaluated is not fixed, so the task might
    // already have been moved from.
    std::string id = tasks[i].id;
    spawns.push_back(store_in(results[i], std::move(id), spawn(std::move(tasks[i]))));
  }
  co_await when_all(std::move(spawns));
  co_return results;
}

Corvath::Result Corvath::get_result(std::string_view task_id) const {
  return _results.get(task_id);
}

Json Corvath::list_active() const {
  Json active = Json::array();
  for (const Worker& worker : _running_workers()) {
    active.push_back({{"id", worker->id()},
                      {"pid", worker->pid()},
                      {"status", enum_text(worker->status())},
                      {"elapsed", round_to(worker->elapsed().count(), 2)}});
  }
  return active;
}

std::vector<Corvath::Result> Corvath::list_results(int limit) const {
  std::vector<Result> results;
  for (const auto& [id, result] : _results) results.push_back(result);
  std::ranges::stable_sort(results, std::greater(), &SubprocessResult::duration);
  // Of 30 results, a limit of 20 keeps 20 and -5 keeps 25; of 3 results, 20 keeps all 3.
  results.resize(slice_index(limit, results.size()));
  return results;
}

Async<bool> Corvath::cancel(std::string task_id) {
  const Worker* found = _workers.find(task_id);
  // A task whose process is still being started is not in `_workers` yet, so it gives false too.
  if (found == nullptr || (*found)->status() != WorkerStatus::RUNNING) co_return false;

  // Copied because `found` points into the map, which other calls may change while the worker is
  // being stopped.
  const Worker worker = *found;
  co_await worker->cancel();
  _results.put(task_id,
               std::make_shared<SubprocessResult>(SubprocessResult{
                   .task_id = task_id, .status = WorkerStatus::CANCELLED, .pid = worker->pid()}));
  co_return true;
}

Async<> Corvath::cleanup() {
  // A worker may start while another is being stopped, so look again after each.
  for (auto running = _running_workers(); !running.empty(); running = _running_workers()) {
    // The loop ends because a stopped worker no longer has the status `RUNNING`.
    co_await running.front()->stop();
  }
  _workers.clear();
  LOG.info("Corvath cleaned up");
}

void Corvath::hurry() {
  // The flag serves workers that get entered or stopped later, the loop those already known.
  _hurried = true;
  for (const auto& [id, worker] : _workers) worker->hurry();
}

std::optional<fs::path> Corvath::_resolve_worker_script(std::string_view worker_type) const {
  const auto* type = std::ranges::find(WORKER_TYPES, worker_type, &WorkerType::name);
  if (type == WORKER_TYPES.end()) return std::nullopt;

  fs::path script = WORKER_SCRIPTS_DIR / type->program;
  if (is_installed(script)) return script;
  // Only a program of our own is missing from an installation that is whole.
  if (type->ours) LOG.error("Worker script not found: {}", script.native());
  return std::nullopt;
}

std::string Corvath::_why_not_installed(std::string_view worker_type) const {
  // Searched again, as `_resolve_worker_script` gives the same empty answer for an unknown type
  // and for a missing program.
  const auto* type = std::ranges::find(WORKER_TYPES, worker_type, &WorkerType::name);
  if (type == WORKER_TYPES.end()) {
    return with_valid_names("Unknown worker type: " + std::string(worker_type), worker_type,
                            WORKER_TYPES, &WorkerType::name);
  }
  std::vector<std::string_view> installed;
  for (const WorkerType& other : WORKER_TYPES) {
    if (is_installed(WORKER_SCRIPTS_DIR / other.program)) installed.push_back(other.name);
  }
  return fmt::format(
      "The worker type '{}' needs the program '{}', which {} not installed in {}. {}", type->name,
      type->program, type->ours ? "is" : "a host supplies and which is",
      WORKER_SCRIPTS_DIR.native(),
      installed.empty() ? std::string("No worker type is installed there.")
                        : fmt::format("The types installed: {}", fmt::join(installed, ", ")));
}

// Gives shared pointers of its own, so a caller may await while it holds them, even if the map
// changes.
std::vector<Corvath::Worker> Corvath::_running_workers() const {
  std::vector<Worker> running;
  for (const auto& [id, worker] : _workers) {
    if (worker->status() == WorkerStatus::RUNNING) running.push_back(worker);
  }
  return running;
}

Async<Corvath::Result> Corvath::_refuse(std::string task_id, std::string reason) {
  // Not put into `_results`, so an earlier result with this id stays.
  const auto result = std::make_shared<SubprocessResult>(SubprocessResult{
      .task_id = std::move(task_id), .status = WorkerStatus::FAILED, .error = std::move(reason)});
  co_await _notify(result);
  co_return result;
}

Async<Corvath::Result> Corvath::_exchange(Worker worker, Json command, Moment start) {
  // Starts as failed, so a handler needs to set the status only for a time-out. A cancellation
  // passes both handlers and is met in `spawn`.
  SubprocessResult result{.task_id = worker->id(), .status = WorkerStatus::FAILED};
  try {
    co_await worker->start();
    // Entered before the command is sent, so that `cancel`, `list_active` and the limit see the
    // worker while it works.
    _workers.put(worker->id(), worker);
    take_reply(co_await worker->send_command(std::move(command)), result);
  } catch (const TimeoutError& error) {
    result.status = WorkerStatus::TIMEOUT;
    result.error = error_text(error);
  } catch (const std::exception& error) {
    result.error = error_text(error);
  }
  // Counted from the call of `spawn`, so it includes the wait for the lock and the start of the
  // process.
  result.duration = _clock.monotonic() - start;
  result.pid = worker->pid();
  co_return std::make_shared<SubprocessResult>(std::move(result));
}

Async<> Corvath::_notify(Result result) {
  // A callback added during an await goes to the end of the list, which leaves the iterator valid,
  // and gets this result too.
  for (const auto& callback : _callbacks) {
    try {
      co_await callback(result);
    } catch (const std::exception& error) {
      // The remaining callbacks still get the result.
      LOG.warning("Result callback error: {}", error.what());
    }
  }
}

}  // namespace tavrel::corvath
