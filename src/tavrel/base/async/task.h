/// Coroutines that run beside their owner, and the way into the loop from ordinary code.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "tavrel/base/async/async.h"
#include "tavrel/base/time.h"

namespace tavrel {

/// Calls `function` and keeps it alive until its coroutine has ended, which a coroutine lambda
/// with captures needs.
template <std::invocable Function>
std::invoke_result_t<Function&> call_async(Function function) {
  co_return co_await function();
}

/// Owns a coroutine that runs on its own, from the next turn of the loop on.
///
/// Destroying or reassigning the task cancels the coroutine, which unwinds on a later turn. An
/// error that nobody collects with `rethrow` is logged under the task's name.
class Task {
 public:
  /// No coroutine; counts as done.
  Task() = default;
  explicit Task(Async<> body, std::string name = "task");
  Task(Task&&) noexcept = default;
  Task& operator=(Task&& other) noexcept;
  ~Task() { cancel(); }

  /// A coroutine that has not begun yet never runs.
  void cancel() const noexcept;

  [[nodiscard]] bool done() const;

  /// Calls `callback` as soon as the coroutine has ended; at once if it has.
  void on_done(std::function<void()> callback) const;

  /// Waits for the end, however it comes. Cancelling this wait leaves the task running.
  [[nodiscard]] Async<> join() const;

  /// Throws what a finished coroutine ended with, if anything: its error, or `Cancelled`.
  void rethrow() const;

 private:
  struct State;
  std::shared_ptr<State> _state;
};

/// Owns any number of tasks, each until it ends. Their errors are logged.
///
/// Destroying the group cancels those that still run.
class TaskGroup {
 public:
  TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup();

  void start(Async<> body, std::string name);
  void cancel();

  /// Waits until no task is left.
  [[nodiscard]] Async<> join() const;

  [[nodiscard]] std::size_t size() const;

 private:
  struct State;
  std::shared_ptr<State> _state;
};

/// Drives the loop until every task of the program has ended or `limit` has passed, and returns
/// whether they all have. At the end of a program it lets the tasks that were cancelled unwind, so
/// that none is left holding a child or a file. Not for use inside a coroutine.
bool drain_tasks(Seconds limit);

namespace detail {

/// Lets code that is written once for `Async<>` serve coroutines of any result.
template <typename T>
class Outcome {
 public:
  Async<> fill(Async<T> body) { _value = std::make_unique<T>(co_await std::move(body)); }
  T take() { return std::move(*_value); }

 private:
  std::unique_ptr<T> _value;
};

template <>
class Outcome<void> {
 public:
  static Async<> fill(Async<> body) { return body; }
  static void take() {}
};

void run(Async<> body);

}  // namespace detail

/// Drives the loop until `body` has ended, and returns its result. Not for use inside a coroutine.
template <typename T>
T run(Async<T> body) {
  detail::Outcome<T> outcome;
  detail::run(outcome.fill(std::move(body)));
  return outcome.take();
}

template <std::invocable Function>
auto run(Function function) {
  return run(call_async(std::move(function)));
}

}  // namespace tavrel
