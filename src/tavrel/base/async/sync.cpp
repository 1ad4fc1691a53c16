/*
 * Puts waiting coroutines to sleep on one-shot `Wakeup`s kept in arrival order. `set` fires them
 * all, while `release` fires one and hands it the freed place, so `free` rises only when nobody is
 * queued. A cancelled waiter stays in its list, marked abandoned, until a later call drops it.
 */
#include "tavrel/base/async/sync.h"

#include "tavrel/base/scope_exit.h"

namespace tavrel {

void Event::set() {
  _set = true;
  for (const Wakeup& waiter : std::exchange(_waiters, {})) waiter.fire();
}

Async<> Event::wait() {
  const Wakeup wakeup;
  if (_set) {
    wakeup.fire();
  } else {
    std::erase_if(_waiters, [](const Wakeup& waiter) { return waiter.abandoned(); });
    _waiters.push_back(wakeup);
  }
  co_await wakeup.wait();
}

struct Semaphore::State {
  std::size_t free;
  std::deque<Wakeup> waiters;

  /// Hands the place straight to the next waiter, so that no newcomer can slip in between.
  void release() {
    while (!waiters.empty() && waiters.front().abandoned()) waiters.pop_front();
    if (waiters.empty()) {
      ++free;
    } else {
      waiters.front().fire();
      waiters.pop_front();
    }
  }
};

Semaphore::Semaphore(std::size_t places) : _state(std::make_shared<State>(State{.free = places})) {}

Async<Semaphore::Permit> Semaphore::acquire() {
  const std::shared_ptr<State> state = _state;
  const Wakeup turn;
  if (state->free > 0) {
    --state->free;
    turn.fire();
  } else {
    state->waiters.push_back(turn);
  }

  // A cancellation can arrive after the turn was fired but before this coroutine resumes. The
  // place is then already ours and would be lost.
  ScopeExit pass_on_if_cancelled([&] {
    if (turn.fired()) state->release();
  });
  co_await turn.wait();
  pass_on_if_cancelled.dismiss();
  co_return Permit(state.get(), [state](const void* /*place*/) { state->release(); });
}

}  // namespace tavrel
