/// Sees to it that the program ends promptly once it has been asked to, whatever is in flight.
#pragma once

#include <array>
#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include "tavrel/base/descriptor.h"
#include "tavrel/base/time.h"

namespace tavrel::host {

/// While it lives, it handles SIGINT, SIGTERM and SIGHUP, but for one that the program was started
/// to ignore, as under `nohup`, and it watches the program's output for the
/// hang-up that says its reader has gone. The first signal, and that hang-up, each call `stop` on
/// the loop's thread and start the grace, unless it has started; a second signal ends the program
/// at once, by that signal's default action.
///
/// Once the grace has started, for any of these reasons or by `begin`, the program has `GRACE` to
/// end. It is kept on a thread of its own, so work that blocks the loop, such as a skill that
/// sleeps, or takes no notice of its cancellation, cannot hold the program past it: what is still
/// running then is abandoned, a log line says so and the program ends by the signal that asked it
/// to, or else with status 1. Either way the system and the keeper of process groups end the
/// children. Make one at a time.
class Ending {
 public:
  static constexpr Seconds GRACE = 5s;

  /// `output` must stay open while this lives.
  Ending(int output, std::function<void()> stop);
  Ending(const Ending&) = delete;
  Ending& operator=(const Ending&) = delete;
  ~Ending() { static_cast<void>(close()); }

  /// Starts the grace, unless it has started; `reason` completes "... within 5 s of <reason>".
  void begin(const char* reason) noexcept;

  /// Says that a write to the output failed, which is another sign that its reader has gone.
  /// Only the first sign counts.
  void output_lost() noexcept;

  /// Gives the signals back their handling from before and stops watching. Returns the signal
  /// that asked the program to end, or 0. Later calls return 0.
  [[nodiscard]] int close() noexcept;

 private:
  void _watch(int output, const std::function<void()>& stop);
  void _tell(char message) const noexcept;

  Descriptor _wake_read;
  Descriptor _wake_write;
  std::atomic<const char*> _begin_reason = nullptr;
  std::atomic<int> _signal = 0;
  std::array<struct sigaction, 3> _before{};
  std::thread _watcher;
};

}  // namespace tavrel::host
