/// Sees to it that the program ends promptly once it has been asked to, whatever is in flight.
#pragma once

#include <functional>
#include <thread>

#include "tavrel/base/descriptor.h"
#include "tavrel/base/time.h"

namespace tavrel::host {

/// While it lives, it handles SIGINT and SIGTERM. The first calls `on_signal` on the loop's thread
/// and starts the grace; a second ends the program at once, by that signal's default action.
///
/// Once the grace has started, by a signal or by `begin`, the program has `GRACE` to end. What is
/// still running then, such as a skill that blocks the loop or takes no notice of its cancellation,
/// is abandoned: a log line says so and the program exits with status 1. Either way the system and
/// the keeper of process groups end the children. Make one at a time.
class Ending {
 public:
  static constexpr Seconds GRACE = 5s;

  explicit Ending(std::function<void()> on_signal);
  Ending(const Ending&) = delete;
  Ending& operator=(const Ending&) = delete;
  /// Gives the signals back their handling from before.
  ~Ending();

  /// Starts the grace, unless a signal did; `reason` completes "... within 5 s of <reason>".
  void begin(const char* reason) noexcept;

 private:
  void _watch(const std::function<void()>& on_signal);

  Descriptor _wake_read;
  Descriptor _wake_write;
  std::thread _watcher;
};

}  // namespace tavrel::host
