/// A clock on which a sleep is over at once, for tests that only ask how long it would have been.
#pragma once

#include <vector>

#include "tavrel/base/async/clock.h"

namespace tavrel::test {

class InstantClock final : public Clock {
 public:
  explicit InstantClock(double now = 0) : _now(now) {}

  [[nodiscard]] WallTime now() const override { return wall_time(_now); }
  [[nodiscard]] Moment monotonic() const override { return Moment(Seconds(_now)); }

  Async<> sleep(Seconds duration) override {
    _sleeps.push_back(duration.count());
    _now += duration.count();
    return yield_now();
  }

  /// In seconds.
  [[nodiscard]] const std::vector<double>& sleeps() const { return _sleeps; }

 private:
  double _now;
  std::vector<double> _sleeps;
};

}  // namespace tavrel::test
