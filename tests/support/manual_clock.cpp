/*
 * Keeps sleepers sorted by the moment they are due and wakes them as a test moves time on, running
 * the loop dry after each.
 */
#include "support/manual_clock.h"

#include <boost/asio/io_context.hpp>

#include "tavrel/base/async/loop.h"

namespace tavrel::test {

void settle() {
  // A poll that runs out of work leaves the context stopped, and a stopped one runs nothing until
  // restarted.
  event_loop().restart();
  event_loop().poll();
}

Async<> ManualClock::sleep(Seconds duration) {
  if (duration <= Seconds::zero()) co_return co_await yield_now();
  co_await _sleepers.emplace(_elapsed + duration.count(), Wakeup())->second.wait();
}

// With sleepers due at 2 and 5, advancing from 0 by 4 wakes the first at 2 and ends at 4. A woken
// coroutine that sleeps again before the end is woken in the same call.
void ManualClock::advance(Seconds duration) {
  const double end = _elapsed + duration.count();
  settle();
  while (!_sleepers.empty() && _sleepers.begin()->first <= end) {
    const auto sleeper = _sleepers.extract(_sleepers.begin());
    _elapsed = sleeper.key();
    sleeper.mapped().fire();
    settle();
  }
  _elapsed = end;
}

}  // namespace tavrel::test
