/*
 * Suspends a coroutine by storing its completion handler in a shared state, and resumes it by
 * posting that handler to the loop. `fire` may come before the wait, since the `fired` flag lets a
 * later sleep return at once. On cancellation, `wait` gives up without a `fire`, whereas
 * `wait_out` only runs its callback and sleeps on until something fires.
 */
#include "tavrel/base/async/wakeup.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "tavrel/base/async/loop.h"

namespace tavrel {

namespace asio = boost::asio;

struct Wakeup::State {
  bool fired = false;
  bool abandoned = false;
  std::function<void()> continuation;  ///< Set while a coroutine sleeps here.

  void resume() {
    if (continuation) post(std::exchange(continuation, nullptr));
  }

  static Async<> sleep(std::shared_ptr<State> state) {
    if (state->fired || state->abandoned) co_return;
    const auto keep = [&state]<typename Handler>(Handler handler) {
      // `std::function` needs a callable that can be copied, and the handler may only be movable,
      // so it is shared.
      state->continuation = [kept = std::make_shared<Handler>(std::move(handler))] { (*kept)(); };
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(keep,
                                                                          asio::use_awaitable);
  }

  static Async<> sleep_cancellably(std::shared_ptr<State> state, std::function<void()> on_cancel) {
    const asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
    const auto cancelled = [&] {
      return cancellation.cancelled() != asio::cancellation_type::none;
    };

    asio::cancellation_slot slot = cancellation.slot();
    // A cancellation that came earlier will not call the slot again, so it is acted on here.
    if (cancelled()) {
      on_cancel();
    } else if (slot.is_connected()) {
      slot.assign([&on_cancel](asio::cancellation_type /*type*/) { on_cancel(); });
    }
    co_await sleep(std::move(state));
    // The slot's handler refers to `on_cancel` in this frame, so it has to go before the frame
    // does.
    slot.clear();
    if (cancelled()) throw Cancelled{};
  }
};

Wakeup::Wakeup() : _state(std::make_shared<State>()) {}

void Wakeup::fire() const {
  _state->fired = true;
  _state->resume();
}

bool Wakeup::fired() const { return _state->fired; }

bool Wakeup::abandoned() const { return _state->abandoned; }

Async<> Wakeup::wait() const {
  return wait_out([state = _state] {
    state->abandoned = true;
    state->resume();
  });
}

Async<> Wakeup::wait_out(std::function<void()> on_cancel) const {
  return State::sleep_cancellably(_state, std::move(on_cancel));
}

Async<> Wakeup::wait_uncancellable() const { return State::sleep(_state); }

Async<> yield_now() {
  const Wakeup turn;
  post([turn] { turn.fire(); });
  co_await turn.wait();
}

}  // namespace tavrel
