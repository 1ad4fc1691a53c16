/// Threads that live as long as their owner and take turns of work together.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrel::desktop {

/// Thread `i` of a crew is always the same thread, so that what it keeps between turns, such as an
/// engine's buffers, stays in the memory of one thread: threads made anew for each turn spread it
/// over the heaps of many, each of which keeps its highest mark. Serves one caller at a time.
class Crew {
 public:
  /// Starts `size` threads, at least one, each of which first calls `start`.
  explicit Crew(std::size_t size, std::function<void()> start = {});
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;
  /// Waits for the threads to end.
  ~Crew();

  [[nodiscard]] std::size_t size() const { return _threads.size(); }

  /// Runs `work(0)` to `work(count - 1)`, each on the thread of that index, and waits for all of
  /// them; then passes on the first failure. `count` is at most `size()`.
  void run(std::size_t count, const std::function<void(std::size_t)>& work);

 private:
  void _serve(std::size_t index, const std::function<void()>& start);

  std::mutex _guard;
  std::condition_variable _turn_began;
  std::condition_variable _turn_ended;
  const std::function<void(std::size_t)>* _work = nullptr;
  std::size_t _count = 0;
  std::size_t _working = 0;
  std::uint64_t _turn = 0;
  bool _ending = false;
  std::exception_ptr _failure;
  std::vector<std::jthread> _threads;
};

}  // namespace tavrel::desktop
