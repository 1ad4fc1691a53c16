#include "tavrel/base/async/readiness.h"

#include <sys/epoll.h>

#include <algorithm>
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <cerrno>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tavrel/base/async/loop.h"
#include "tavrel/base/async/wakeup.h"
#include "tavrel/base/descriptor.h"
#include "tavrel/base/scope_exit.h"

namespace tavrel {
namespace {

using boost::asio::posix::stream_descriptor;

/// One epoll set for every wait of the program, so that a thousand waits cost one descriptor.
///
/// Asio would take a watched descriptor over and make it non-blocking, also for the other programs
/// that share it; so Asio watches only this set, and the set watches the descriptors. Each is
/// registered once, for all that wait on it, and one-shot: when it is ready its waiters are woken,
/// and it is armed again only for those that still wait.
class ReadinessSet {
 public:
  /// Throws the system's error when `fd` cannot be watched.
  Async<> wait(int fd, std::uint32_t events) {
    const Waiter waiter{.id = ++_last_id, .events = events};
    _waiters[fd].push_back(waiter);
    const ScopeExit forget([&] { _forget(fd, waiter.id); });

    if (!_arm(fd)) co_return co_await yield_now();  // A regular file is always ready.
    _watch();
    co_await waiter.ready.wait();
  }

 private:
  struct Waiter {
    std::uint64_t id;
    std::uint32_t events;
    Wakeup ready;
  };

  static constexpr std::uint32_t ALWAYS_REPORTED = EPOLLERR | EPOLLHUP;
  static constexpr std::size_t BATCH = 64;

  /// Registers `fd` for what its waiters want, or removes it once nobody waits. False for a
  /// descriptor that epoll does not watch, since it is always ready.
  bool _arm(int fd) {
    std::uint32_t wanted = 0;
    for (const Waiter& waiter : _waiters[fd]) wanted |= waiter.events;
    if (wanted == 0) {
      _waiters.erase(fd);
      if (_registered.erase(fd) != 0) ::epoll_ctl(_set(), EPOLL_CTL_DEL, fd, nullptr);
      return true;
    }
    epoll_event interest{.events = wanted | EPOLLONESHOT, .data = {.fd = fd}};
    const auto control = [&](int operation) {
      return ::epoll_ctl(_set(), operation, fd, &interest) == 0;
    };
    // A descriptor closed while it was watched leaves the set by itself, and its number may have
    // come back for another.
    const bool armed = _registered.contains(fd)
                           ? control(EPOLL_CTL_MOD) || (errno == ENOENT && control(EPOLL_CTL_ADD))
                           : control(EPOLL_CTL_ADD) || (errno == EEXIST && control(EPOLL_CTL_MOD));
    if (armed) {
      _registered.insert(fd);
      return true;
    }
    const int failure = errno;
    _registered.erase(fd);
    if (failure == EPERM) return false;
    errno = failure;
    throw_errno("epoll_ctl");
  }

  /// Drops a waiter that is still there, cancelled or refused, and leaves `fd` to the others.
  void _forget(int fd, std::uint64_t id) {
    const auto found = _waiters.find(fd);
    if (found == _waiters.end()) return;
    if (std::erase_if(found->second, [&](const Waiter& waiter) { return waiter.id == id; }) != 0) {
      _rearm(fd);
    }
  }

  /// Should `fd` no longer be watched, its waiters are woken, to find out for themselves.
  void _rearm(int fd) {
    try {
      _arm(fd);
    } catch (const std::system_error&) {
      for (const Waiter& waiter : _waiters[fd]) waiter.ready.fire();
      _waiters.erase(fd);
      _registered.erase(fd);
    }
  }

  void _watch() {
    if (_watching) return;
    _watching = true;
    _watched.async_wait(stream_descriptor::wait_read, [this](const auto& /*error*/) {
      _watching = false;
      _wake_ready();
      if (!_waiters.empty()) _watch();
    });
  }

  void _wake_ready() {
    std::array<epoll_event, BATCH> events{};
    std::size_t count = BATCH;
    while (count == BATCH) {
      count = static_cast<std::size_t>(
          std::max(::epoll_wait(_set(), events.data(), static_cast<int>(BATCH), 0), 0));
      for (const epoll_event& event : std::span(events).first(count)) {
        _wake(event.data.fd, event.events);
      }
    }
  }

  void _wake(int fd, std::uint32_t happened) {
    const auto found = _waiters.find(fd);
    if (found == _waiters.end()) return;
    std::erase_if(found->second, [&](const Waiter& waiter) {
      if (((waiter.events | ALWAYS_REPORTED) & happened) == 0) return false;
      waiter.ready.fire();
      return true;
    });
    _rearm(fd);
  }

  [[nodiscard]] int _set() { return _watched.native_handle(); }

  stream_descriptor _watched{
      event_loop(), Descriptor::checked(::epoll_create1(EPOLL_CLOEXEC), "epoll_create1").release()};
  std::unordered_map<int, std::vector<Waiter>> _waiters;
  std::unordered_set<int> _registered;
  std::uint64_t _last_id = 0;
  bool _watching = false;
};

ReadinessSet& readiness_set() {
  // Never destroyed, like the loop that watches it.
  static auto* const set = new ReadinessSet();
  return *set;
}

}  // namespace

Async<> wait_readable(int fd) { return readiness_set().wait(fd, EPOLLIN); }

Async<> wait_writable(int fd) { return readiness_set().wait(fd, EPOLLOUT); }

}  // namespace tavrel
