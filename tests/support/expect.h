/// Helpers for tests of coroutines. A test body is ordinary code: `run(...)` awaits a coroutine,
/// and `eventually(...)` lets the loop turn until something has happened.
#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "tavrel/base/async/flow.h"

namespace tavrel::test {

/// Drives the loop until `condition` holds; false if it does not within a generous time.
[[nodiscard]] inline bool eventually(const std::function<bool()>& condition) {
  const Moment deadline = system_clock().monotonic() + 60s;
  while (!condition()) {
    if (system_clock().monotonic() > deadline) return false;
    run(sleep_for(5ms));
  }
  return true;
}

/// The text of the `Error` that `function` throws; empty when it throws none.
template <typename Error = std::exception, typename Function>
std::string error_from(Function function) {
  try {
    function();
  } catch (const Error& error) {
    return error.what();
  }
  return "";
}

/// A coroutine that runs whenever the test drives the loop.
template <typename T>
class Background {
 public:
  explicit Background(Async<T> body) : _task(_outcome->fill(std::move(body))) {
    _task.on_done([keep_alive = _outcome] {});
  }

  void cancel() { _task.cancel(); }
  [[nodiscard]] bool done() const { return _task.done(); }

  /// Drives the loop to the coroutine's end, and gives its result or throws what it threw.
  T get() {
    run(_task.join());
    _task.rethrow();
    return _outcome->take();
  }

 private:
  std::shared_ptr<detail::Outcome<T>> _outcome = std::make_shared<detail::Outcome<T>>();
  Task _task;
};

}  // namespace tavrel::test

namespace nlohmann {
/// GoogleTest would print a JSON value as a container that holds itself.
inline void PrintTo(const ordered_json& value, std::ostream* out) {
  *out << tavrel::dump_line(value);
}
}  // namespace nlohmann
