/*
 * Reads the system's wall and steady clocks, and turns a sleep into a loop timer whose handler
 * fires the wakeup that the coroutine waits on.
 */
#include "tavrel/base/async/clock.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "tavrel/base/async/loop.h"
#include "tavrel/base/async/wakeup.h"

namespace tavrel {
namespace {

class SystemClock final : public Clock {
 public:
  [[nodiscard]] WallTime now() const override { return wall_clock_now(); }

  [[nodiscard]] Moment monotonic() const override { return std::chrono::steady_clock::now(); }

  Async<> sleep(Seconds duration) override {
    constexpr Seconds LONGEST = std::chrono::years(100);  // The timer counts nanoseconds.
    if (duration > Seconds::zero()) {
      // Rounding up keeps a sleep from ending early. The cap goes in before the conversion: 100
      // years is about 3.2e18 nanoseconds, within the 9.2e18 that 64 bits hold.
      boost::asio::steady_timer timer(
          event_loop(), std::chrono::ceil<std::chrono::nanoseconds>(std::min(duration, LONGEST)));
      const Wakeup expired;
      timer.async_wait([expired](const auto& /*error*/) { expired.fire(); });
      co_await expired.wait();
    } else {
      co_await yield_now();
    }
  }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace tavrel
