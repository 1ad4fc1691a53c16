/// Time as the components see it, behind an interface so that a test can drive it.
#pragma once

#include "tavrel/base/async/async.h"
#include "tavrel/base/time.h"

namespace tavrel {

class Clock {
 public:
  virtual ~Clock() = default;

  /// It jumps when the system's time is set.
  [[nodiscard]] virtual WallTime now() const = 0;

  /// It never goes back, so a deadline is taken from it.
  [[nodiscard]] virtual Moment monotonic() const = 0;

  /// A duration of zero or less only lets others run.
  virtual Async<> sleep(Seconds duration) = 0;
};

Clock& system_clock();

inline Async<> sleep_for(Seconds duration) { return system_clock().sleep(duration); }

}  // namespace tavrel
