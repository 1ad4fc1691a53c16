/*
 * Runs numbered turns on a fixed set of threads. `run` publishes the work under the lock, raises
 * `_turn` and sleeps until `_working` falls to zero; each thread compares `_turn` with the last
 * turn it saw, so one still busy in `start` does not miss a turn.
 */
#include "tavrel/platform/desktop/search/crew.h"

#include <algorithm>
#include <stdexcept>

namespace tavrel::desktop {

Crew::Crew(std::size_t size, std::function<void()> start) {
  _threads.reserve(std::max<std::size_t>(size, 1));
  for (std::size_t index = 0; index < std::max<std::size_t>(size, 1); ++index) {
    _threads.emplace_back([this, index, start] { _serve(index, start); });
  }
}

Crew::~Crew() {
  {
    // Set under the lock, so that no thread can check the flag and then sleep through the
    // notification.
    const std::scoped_lock lock(_guard);
    _ending = true;
  }
  _turn_began.notify_all();
  _threads.clear();
}

void Crew::run(std::size_t count, const std::function<void(std::size_t)>& work) {
  if (count > _threads.size())
    throw std::logic_error("A crew's turn needs more threads than it has");
  std::unique_lock lock(_guard);
  // Only a pointer is kept; the caller's function outlives its use because `run` waits for every
  // index.
  _work = &work;
  _count = _working = count;
  _failure = nullptr;
  ++_turn;
  _turn_began.notify_all();
  _turn_ended.wait(lock, [this] { return _working == 0; });
  _work = nullptr;
  if (_failure) std::rethrow_exception(_failure);
}

void Crew::_serve(std::size_t index, const std::function<void()>& start) {
  if (start) start();
  std::uint64_t served = 0;
  for (std::unique_lock lock(_guard);;) {
    _turn_began.wait(lock, [&] { return _ending || _turn != served; });
    if (_ending) return;
    served = _turn;
    if (index >= _count) continue;
    lock.unlock();
    std::exception_ptr failure;
    try {
      (*_work)(index);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    // The first failure to finish is kept, not the one of the lowest index.
    if (failure && !_failure) _failure = failure;
    if (--_working == 0) _turn_ended.notify_all();
  }
}

}  // namespace tavrel::desktop
