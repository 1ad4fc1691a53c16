/*
 * Runs coroutines as tasks, or work on a thread, while the caller waits on a wakeup that their end
 * fires. Some callbacks and the thread refer to locals of the waiting coroutine, so its frame must
 * outlast them. Joint runs share one helper, whose callers turn its report of completed bodies
 * into a result or `Cancelled`.
 */
#include "tavrel/base/async/flow.h"

#include <cstdint>
#include <thread>

#include "tavrel/base/async/loop.h"
#include "tavrel/base/async/wakeup.h"
#include "tavrel/base/errors.h"

namespace tavrel {
namespace {

enum class CancelOthers : std::uint8_t { AT_FIRST_ERROR, AT_FIRST_END };

/// Runs `bodies` as tasks until all have ended, and throws the first ordinary error among them.
/// Returns for each whether it got to its end.
Async<std::vector<bool>> run_together(std::vector<Async<>> bodies, CancelOthers cancel_others) {
  std::vector<Task> tasks;
  tasks.reserve(bodies.size());
  for (Async<>& body : bodies) tasks.emplace_back(std::move(body));
  const auto cancel_all = [&] {
    for (const Task& task : tasks) task.cancel();
  };

  std::vector<bool> completed(tasks.size());
  std::exception_ptr first_error;
  std::size_t running = tasks.size();
  const Wakeup all_ended;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    tasks[i].on_done([&, i] {
      try {
        tasks[i].rethrow();
        completed[i] = true;
      } catch (const Cancelled&) {
        completed[i] = false;
      } catch (...) {
        if (!first_error) first_error = std::current_exception();
      }
      // A body that failed or was cancelled stops the others in either mode; one that completed
      // does so only under `AT_FIRST_END`.
      if (!completed[i] || cancel_others == CancelOthers::AT_FIRST_END) cancel_all();
      if (--running == 0) all_ended.fire();
    });
  }

  if (running > 0) co_await all_ended.wait_out(cancel_all);
  if (first_error) std::rethrow_exception(first_error);
  co_return completed;
}

}  // namespace

Async<> when_all(std::vector<Async<>> bodies) {
  for (const bool completed :
       co_await run_together(std::move(bodies), CancelOthers::AT_FIRST_ERROR)) {
    if (!completed) throw Cancelled{};
  }
}

Async<bool> run_unless(Async<> body, Async<> interruption) {
  std::vector<Async<>> both;
  both.push_back(std::move(body));
  both.push_back(std::move(interruption));
  const auto completed = co_await run_together(std::move(both), CancelOthers::AT_FIRST_END);
  // With {false, false} neither got to its end, so the cancellation is passed on; with {true,
  // true} the body counts as having ended.
  if (!completed[0] && !completed[1]) throw Cancelled{};
  co_return completed[0];
}

Async<bool> ends_within(Async<> body, Seconds limit, Clock& clock) {
  return run_unless(std::move(body), clock.sleep(limit));
}

Async<> uncancellable(Async<> body) {
  const Task task(std::move(body));
  const Wakeup ended;
  task.on_done([ended] { ended.fire(); });
  co_await ended.wait_uncancellable();
  task.rethrow();
}

Async<Json> guarded(Async<Json> body) {
  return guarded(std::move(body),
                 [](const std::exception& error) { return failure(error_text(error)); });
}

Async<> detail::finally(Async<> body, Async<> cleanup) {
  std::exception_ptr error;
  try {
    co_await std::move(body);
  } catch (...) {
    // Kept for later, since a handler cannot contain `co_await`. It may hold `Cancelled` too, so
    // the clean-up also runs then. Should the clean-up throw, its error replaces this one.
    error = std::current_exception();
  }
  co_await uncancellable(std::move(cleanup));
  if (error) std::rethrow_exception(error);
  co_await yield_now();  // A cancellation that came during the clean-up takes effect here.
}

Async<> detail::in_thread(std::function<void()> work, std::function<void()> hasten) {
  co_await yield_now();  // A coroutine that is already cancelled starts nothing.
  std::exception_ptr error;
  const Wakeup ended;
  // Declared after `error` and `ended`, so it is joined before they are destroyed.
  const std::jthread thread([&] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    // Goes through the loop, whose thread the waiting coroutine runs on. `error` is written before
    // this, so it can be read after the wait.
    post([ended] { ended.fire(); });
  });
  co_await ended.wait_out(std::move(hasten));
  if (error) std::rethrow_exception(error);
}

}  // namespace tavrel
