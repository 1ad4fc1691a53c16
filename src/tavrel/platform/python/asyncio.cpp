/*
 * Runs an asyncio loop as a guest of the program's own event loop: it never blocks, but gets one
 * turn at a time, when its epoll descriptor is ready or its next timer is due. `await_in_task`
 * brings a Python awaitable into C++, and `to_coroutine` brings C++ work into Python. In both, a
 * callback reports the end, and a cancellation is passed on and the other side's end awaited
 * before the caller resumes.
 */
#include "tavrel/platform/python/asyncio.h"

#include <pybind11/eval.h>
#include <pybind11/stl.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <optional>

#include "tavrel/base/async/loop.h"
#include "tavrel/base/async/task.h"
#include "tavrel/base/async/wakeup.h"
#include "tavrel/base/log.h"
#include "tavrel/base/time.h"
#include "tavrel/platform/python/interpreter.h"

namespace tavrel::python {
namespace {

namespace asio = boost::asio;

constexpr Logger LOG{"tavrel.python"};

// `select` calls `loop.stop()`, so `run_forever` returns after one round. The deadline noted there
// still holds after the round's callbacks: those run when the timeout was 0 or events came, and
// either makes the next turn due at once. In `host_call`, `shield` keeps a cancellation from
// ending `ended` itself, so the loop goes on waiting until the C++ work is over.
constexpr const char* GUEST_LOOP = R"py(
import asyncio, selectors, time

class PollingSelector(selectors.EpollSelector):
    """Never waits: notes until when the loop wanted to, and ends the loop's run."""
    deadline = None

    def select(self, timeout=None):
        loop.stop()
        events = super().select(0)
        if events:
            timeout = 0
        self.deadline = None if timeout is None else time.monotonic() + timeout
        return events

selector = PollingSelector()
loop = asyncio.SelectorEventLoop(selector)
asyncio.set_event_loop(loop)

def turn():
    """Runs what is ready. Returns the seconds until the next turn is due, or None."""
    try:
        loop.run_forever()
    except (SystemExit, KeyboardInterrupt):
        return 0  # Whoever awaits the task that raised it is told.
    return None if selector.deadline is None else selector.deadline - time.monotonic()

def start_task(make, on_done):
    async def main():
        work = make()
        return None if work is None else await work

    task = loop.create_task(main())
    loop.call_soon_threadsafe(task.add_done_callback, lambda _: on_done())
    return task

async def host_call(start, cancel, result):
    if asyncio.get_running_loop() is not loop:
        raise RuntimeError("This call must be awaited on the host's event loop")
    ended = loop.create_future()
    start(lambda: loop.call_soon_threadsafe(ended.set_result, None))
    cancelled = None
    while not ended.done():
        try:
            await asyncio.shield(ended)
        except asyncio.CancelledError as error:
            cancelled = error
            cancel()
    if cancelled:
        raise cancelled
    return result()

async def cancel_others():
    others = asyncio.all_tasks() - {asyncio.current_task()}
    for task in others:
        task.cancel()
    if others:
        await asyncio.wait(others, timeout=5)
)py";

/// Gives the asyncio loop a turn whenever one of its descriptors is ready or a timer is due.
/// Work from our side reaches it through `call_soon_threadsafe`, which makes a descriptor ready.
class GuestLoop {
 public:
  // Needs a `Gil`. An epoll descriptor is itself readable once one of those it watches is ready,
  // so watching this one covers them all. No timer exists yet, hence the wait without a timeout.
  GuestLoop() {
    _names["__name__"] = "tavrel.asyncio";
    py::exec(GUEST_LOOP, _names);
    _selector.assign(_names["selector"].attr("fileno")().cast<int>());
    _wait(std::nullopt);
  }

  py::object operator[](const char* name) const { return _names[name]; }

 private:
  void _wait(std::optional<Seconds> timeout) {
    // Whichever handler comes first takes the turn; the other then finds its number out of date.
    const auto take_turn = [this, turn = _turns](const auto& /*error*/) {
      if (turn == _turns) _turn();
    };
    // Posted, not called: `_turn` calls this method, so a guest that is always busy would
    // otherwise recurse without end.
    if (timeout && *timeout <= Seconds::zero()) return post([take_turn] { take_turn(0); });
    _selector.async_wait(asio::posix::stream_descriptor::wait_read, take_turn);
    if (!timeout) return;
    // Rounded up, since a timer that fired early would spend a turn on finding nothing due.
    _timer.expires_after(std::chrono::ceil<std::chrono::nanoseconds>(*timeout));
    _timer.async_wait(take_turn);
  }

  void _turn() {
    // Counted before the cancelling, whose handlers still run, with an error that they ignore. If
    // both waits hold 7 and the timer fires first, the count becomes 8 and the descriptor's
    // handler, still holding 7, does nothing.
    ++_turns;
    _selector.cancel();
    _timer.cancel();
    const Gil gil;
    try {
      const auto timeout = _names["turn"]().cast<std::optional<double>>();  // In seconds.
      _wait(timeout ? std::optional<Seconds>(*timeout) : std::nullopt);
    } catch (const py::error_already_set& error) {
      LOG.error("The asyncio loop failed: {}", error.what());
      // Without a new wait the guest would never get another turn.
      _wait(std::nullopt);
    }
  }

  py::dict _names;
  asio::posix::stream_descriptor _selector{event_loop()};
  asio::steady_timer _timer{event_loop()};
  std::uint64_t _turns = 0;
};

/// Made on first use and, like the interpreter, never destroyed.
const GuestLoop* running_guest = nullptr;

// Call under a `Gil`. If the constructor throws, the pointer stays null and the next call tries
// again.
const GuestLoop& guest() {
  if (running_guest == nullptr) running_guest = new GuestLoop;
  return *running_guest;
}

/// One of our coroutines while Python awaits it.
struct HostCall {
  // Held here until Python first awaits the call, then moved into `task`, which leaves its result
  // in `outcome`.
  Async<detail::Delivery> work;
  tavrel::detail::Outcome<detail::Delivery> outcome;
  Task task;
};

}  // namespace

// Copies touch only the C++ count, never Python's; the deleter takes the lock for the one step
// that needs it.
Shared share(py::object object) {
  return {new py::object(std::move(object)), [](const py::object* kept) {
            const Gil gil;
            delete kept;
          }};
}

Async<Shared> await_in_task(std::function<py::object()> make) {
  co_await yield_now();  // A coroutine that is already cancelled starts nothing.
  const Wakeup ended;
  Shared task;
  {
    const Gil gil;
    // The task may finish before `start_task` has added its callback; asyncio then schedules the
    // callback at once, so `ended` still fires.
    task = share(guest()["start_task"](py::cpp_function(std::move(make)),
                                       py::cpp_function([ended] { ended.fire(); })));
  }
  co_await ended.wait_out([&task] {
    const Gil gil;
    // A bare `task.cancel()` would make no descriptor ready, and the guest might sleep on.
    guest()["loop"].attr("call_soon_threadsafe")(task->attr("cancel"));
  });

  const Gil gil;
  // Asked first, because `result()` of a cancelled task would raise Python's `CancelledError`
  // instead.
  if (task->attr("cancelled")().cast<bool>()) throw Cancelled{};
  co_return share(task->attr("result")());
}

Async<> cancel_asyncio_tasks() {
  if (running_guest != nullptr) co_await await_in_task([] { return guest()["cancel_others"](); });
}

py::object detail::to_coroutine(Async<Delivery> work) {
  const auto call = std::make_shared<HostCall>(std::move(work));
  const auto start = [call](py::object on_done) {
    call->task = Task(call->outcome.fill(std::move(call->work)), "A call from Python");
    // The work ends outside Python, so the lock is taken to notify. `on_done` is kept as `Shared`
    // because it may be dropped without one.
    call->task.on_done([call, notify = share(std::move(on_done))] {
      const Gil gil;
      (*notify)();
    });
  };
  const auto cancel = [call] { call->task.cancel(); };
  const auto result = [call] {
    // A failure is thrown before `outcome` is touched. Otherwise the `Delivery` is taken and
    // called here, where Python's call already holds the lock.
    call->task.rethrow();
    return call->outcome.take()();
  };
  return guest()["host_call"](py::cpp_function(start), py::cpp_function(cancel),
                              py::cpp_function(result));
}

}  // namespace tavrel::python
