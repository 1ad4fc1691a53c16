/// A clock that moves only when the test says so.
#pragma once

#include <map>

#include "tavrel/base/async/clock.h"
#include "tavrel/base/async/wakeup.h"

namespace tavrel::test {

/// Drives the loop until nothing is ready to run. Not for use inside a coroutine.
void settle();

class ManualClock final : public Clock {
 public:
  explicit ManualClock(double now = 1'700'000'000) : _start(now) {}

  [[nodiscard]] WallTime now() const override { return wall_time(_start + _elapsed); }
  [[nodiscard]] Moment monotonic() const override { return Moment(Seconds(_elapsed)); }
  Async<> sleep(Seconds duration) override;

  /// Moves time on, waking each sleeper at its own moment and letting it run.
  /// Not for use inside a coroutine.
  void advance(Seconds duration);

  /// Sets the wall clock alone, as a user might.
  void set_now(double now) { _start = now - _elapsed; }

 private:
  double _start;
  double _elapsed = 0;
  std::multimap<double, Wakeup> _sleepers;
};

}  // namespace tavrel::test
