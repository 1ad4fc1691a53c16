/// The one way in which a coroutine is put to sleep and woken; every other wait is built on it.
#pragma once

#include <functional>
#include <memory>

#include "tavrel/base/async/async.h"

namespace tavrel {

/// A one-shot wake-up call for one coroutine. Copies refer to the same call, so one can be handed
/// to a callback.
class Wakeup {
 public:
  Wakeup();

  /// The waiter resumes on a later turn of the loop. Firing again does nothing.
  void fire() const;

  [[nodiscard]] bool fired() const;

  /// Whether the waiter was cancelled, so that firing would reach nobody.
  [[nodiscard]] bool abandoned() const;

  /// Waits for `fire`.
  [[nodiscard]] Async<> wait() const;

  /// Waits for `fire` even when cancelled: it then calls `on_cancel` at once, to hasten whatever
  /// will fire, and throws `Cancelled` when that has happened.
  [[nodiscard]] Async<> wait_out(std::function<void()> on_cancel) const;

  /// Waits for `fire`, and takes no notice of cancellation.
  [[nodiscard]] Async<> wait_uncancellable() const;

 private:
  struct State;
  std::shared_ptr<State> _state;
};

}  // namespace tavrel
