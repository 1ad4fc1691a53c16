/// Ways to run a coroutine: against a time-out, beside others, guarded, or with a clean-up.
///
/// None of these returns, or throws, before everything that it started has ended.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <type_traits>
#include <vector>

#include "tavrel/base/async/clock.h"
#include "tavrel/base/async/task.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/json.h"

namespace tavrel {

/// Runs all of `bodies` at once. The first error cancels the others and is thrown.
Async<> when_all(std::vector<Async<>> bodies);

/// Runs both until one ends, then cancels the other. Returns whether `body` got to its end;
/// an error of either is thrown.
Async<bool> run_unless(Async<> body, Async<> interruption);

/// Whether `body` ended within `limit`; if not, it was cancelled.
Async<bool> ends_within(Async<> body, Seconds limit, Clock& clock = system_clock());

/// Runs `body` to its end even if the caller is cancelled, or already was.
Async<> uncancellable(Async<> body);

/// Turns an ordinary error into the record `failure(<its text>)`. Cancellation passes.
Async<Json> guarded(Async<Json> body);

namespace detail {
Async<> finally(Async<> body, Async<> cleanup);
Async<> in_thread(std::function<void()> work, std::function<void()> hasten);
}  // namespace detail

/// The result of `body`; throws `TimeoutError` if it takes longer than `limit`.
template <typename T>
Async<T> with_timeout(Async<T> body, Seconds limit, Clock& clock = system_clock()) {
  detail::Outcome<T> outcome;
  if (!co_await ends_within(outcome.fill(std::move(body)), limit, clock)) throw TimeoutError();
  co_return outcome.take();
}

/// Runs `body`, and then `cleanup` uncancellably, however `body` ended.
template <typename T>
Async<T> finally(Async<T> body, Async<> cleanup) {
  detail::Outcome<T> outcome;
  co_await detail::finally(outcome.fill(std::move(body)), std::move(cleanup));
  co_return outcome.take();
}

/// The result of `body`, or for an ordinary error that of `on_error(error)`. Cancellation passes.
template <typename T, std::invocable<const std::exception&> Handler>
Async<T> guarded(Async<T> body, Handler on_error) {
  try {
    co_return co_await std::move(body);
  } catch (const std::exception& error) {
    co_return on_error(error);
  }
}

/// Runs the blocking `work` on a thread of its own. A cancellation calls `hasten`, on the loop's
/// thread, and then waits for the work to end.
template <std::invocable Work>
Async<std::invoke_result_t<Work&>> in_thread(Work work, std::function<void()> hasten = [] {}) {
  using Result = std::invoke_result_t<Work&>;
  if constexpr (std::is_void_v<Result>) {
    co_await detail::in_thread([&] { work(); }, std::move(hasten));
  } else {
    std::unique_ptr<Result> result;
    co_await detail::in_thread([&] { result = std::make_unique<Result>(work()); },
                               std::move(hasten));
    co_return std::move(*result);
  }
}

/// Gathers coroutines for `when_all`, which a braced list cannot since they only move.
template <std::same_as<Async<>>... Bodies>
Async<> when_all(Bodies... bodies) {
  std::vector<Async<>> list;
  (list.push_back(std::move(bodies)), ...);
  return when_all(std::move(list));
}

}  // namespace tavrel
