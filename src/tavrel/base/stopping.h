/// Ending a process on SIGTERM or SIGHUP without leaving behind what a kill would: the half of a
/// tree that gets its name only when whole.
#pragma once

#include <stdexcept>

namespace tavrel {

/// From now on SIGTERM and SIGHUP end the process at once, by the signal's default action, unless
/// an `Unfinished` lives. Then the signal is only noted: `check_stop` throws `Stopping`, whose
/// unwinding takes the work away, and the process ends by that signal as soon as the last
/// `Unfinished` is gone.
void end_on_stop_signals();

/// Thrown by `check_stop` once the process has been asked to end.
class Stopping : public std::runtime_error {
 public:
  Stopping() : std::runtime_error("Asked to end before the work was done") {}
};

/// Work that a kill would leave half done while this lives. Where no `end_on_stop_signals` was
/// called, it changes nothing.
class Unfinished {
 public:
  Unfinished();
  Unfinished(const Unfinished&) = delete;
  Unfinished& operator=(const Unfinished&) = delete;
  /// Ends the process, when it was asked to end and this was the last.
  ~Unfinished();
};

/// Throws `Stopping` once a stop signal has come. Call it between the steps of unfinished work.
void check_stop();

}  // namespace tavrel
