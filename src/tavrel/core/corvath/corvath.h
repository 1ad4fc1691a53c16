/// Runs each task in a worker process of its own, under a limit and a time-out.
#pragma once

#include <concepts>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrel/base/async/sync.h"
#include "tavrel/base/ordered_map.h"
#include "tavrel/core/corvath/records.h"
#include "tavrel/core/corvath/worker_process.h"

namespace tavrel::corvath {

/// A task's failure comes back as its result. Nothing is queued: a task starts or is refused.
///
/// Use from the loop's thread only, and keep it alive until the calls on it have ended.
class Corvath {
 public:
  using Result = std::shared_ptr<SubprocessResult>;

  /// How many results `list_results` gives when not told.
  static constexpr int RESULTS_SHOWN = 20;

  /// With an empty `scratch_dir` it makes a new temporary directory, which it never removes.
  /// `clock` times the workers, and must outlive this.
  explicit Corvath(fs::path scratch_dir = {}, Clock& clock = system_clock());

  /// `callback`, a function or a coroutine, gets every result of `spawn` before its caller does.
  /// Its errors are logged. It must not await `spawn`.
  template <std::invocable<const Result&> Callback>
  void on_result(Callback callback) {
    _callbacks.emplace_back([callback = std::move(callback)](Result result) mutable -> Async<> {
      if constexpr (std::is_same_v<decltype(callback(result)), Async<>>) {
        co_await callback(result);
      } else {
        callback(result);
      }
      co_return;
    });
  }

  /// Cancelling the call stops the worker and stores nothing.
  Async<Result> spawn(SubprocessTask task);

  /// Runs all at once, and gives their results in the order of `tasks`, one for each whatever
  /// becomes of the others. The limit counts only workers that have started, so such a burst may
  /// pass it.
  Async<std::vector<Result>> spawn_many(std::vector<SubprocessTask> tasks);

  /// Null for a task that is unknown, still running, or was refused.
  [[nodiscard]] Result get_result(std::string_view task_id) const;

  /// The `id`, `pid`, `status` and `elapsed` of each running worker.
  [[nodiscard]] Json list_active() const;

  /// The stored results, longest first. A negative limit drops that many.
  [[nodiscard]] std::vector<Result> list_results(int limit = RESULTS_SHOWN) const;

  /// Stops a running task's worker and stores a `CANCELLED` result; false when there is none.
  /// The task's `spawn` still ends in its own way, and stores its result in turn.
  Async<bool> cancel(std::string task_id);

  /// Stops every running worker and forgets all workers. Results stay, and it can be used again.
  Async<> cleanup();

  /// For a program that is to end now: from then on a worker that is stopped, a cancelled task's
  /// included, is killed without its grace to quit, and those being stopped are killed at once.
  void hurry();

  /// These are read anew by each spawn.
  fs::path WORKER_SCRIPTS_DIR = installation_dir() / "workers";
  int max_workers = 5;
  Seconds default_timeout = TASK_TIMEOUT;  ///< For a task whose own time-out is 0.

  fs::path temp_dir;

 private:
  using Worker = std::shared_ptr<WorkerProcess>;

  [[nodiscard]] std::optional<fs::path> _resolve_worker_script(std::string_view worker_type) const;
  /// Why no program serves `worker_type`: a name that is not a type, with the nearest one or all
  /// of them, or a type whose program is missing, with the types whose programs are there.
  [[nodiscard]] std::string _why_not_installed(std::string_view worker_type) const;
  [[nodiscard]] std::vector<Worker> _running_workers() const;
  Async<Result> _refuse(std::string task_id, std::string reason);
  Async<Result> _exchange(Worker worker, Json command, Moment start);
  Async<> _notify(Result result);

  OrderedMap<Worker> _workers;
  OrderedMap<Result> _results;
  std::list<std::function<Async<>(Result)>> _callbacks;  ///< A callback may add another.
  /// Held while a spawn compares the running workers with the limit and, when that refuses it,
  /// reports the refusal, so that such refusals reach the callbacks one at a time. Starting a
  /// worker is outside it.
  Lock _lock;
  bool _hurried = false;
  Clock& _clock;
};

}  // namespace tavrel::corvath
