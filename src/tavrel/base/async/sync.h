/// Event, semaphore, lock and queue for coroutines. Waiters are served in the order they came.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "tavrel/base/async/wakeup.h"

namespace tavrel {

/// A flag that coroutines can wait for.
class Event {
 public:
  /// Wakes every waiter, even if the flag is cleared again before they run.
  void set();
  void clear() { _set = false; }

  Async<> wait();

 private:
  bool _set = false;
  std::vector<Wakeup> _waiters;
};

/// Lets a limited number of coroutines in at a time.
class Semaphore {
  struct State;

 public:
  /// One place, given back on destruction. It may outlive its semaphore.
  using Permit = std::shared_ptr<const void>;

  explicit Semaphore(std::size_t places);

  /// `const auto permit = co_await semaphore.acquire();`
  [[nodiscard]] Async<Permit> acquire();

 private:
  std::shared_ptr<State> _state;
};

/// Lets one coroutine in at a time.
class Lock : public Semaphore {
 public:
  Lock() : Semaphore(1) {}
};

/// An unbounded first-in, first-out queue. A cancelled `pop` takes nothing.
template <typename T>
class Queue {
 public:
  void push(T item) {
    _items.push_back(std::move(item));
    _filled.set();
  }

  Async<T> pop() {
    do {
      if (_items.empty()) _filled.clear();
      co_await _filled.wait();
    } while (_items.empty());
    T item = std::move(_items.front());
    _items.pop_front();
    co_return item;
  }

  [[nodiscard]] std::size_t size() const { return _items.size(); }
  [[nodiscard]] bool empty() const { return _items.empty(); }

 private:
  std::deque<T> _items;
  Event _filled;
};

}  // namespace tavrel
