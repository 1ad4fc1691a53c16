#include "tavrel/base/async/readiness.h"

#include <sys/epoll.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <cerrno>
#include <cstdint>

#include "tavrel/base/async/loop.h"
#include "tavrel/base/async/wakeup.h"
#include "tavrel/base/descriptor.h"

namespace tavrel {
namespace {

// Asio would take the descriptor over and make it non-blocking, also for the other programs that
// share it. So Asio gets an epoll set of our own, which holds just that descriptor.
Async<> wait_for_events(int fd, std::uint32_t events) {
  Descriptor set = Descriptor::checked(::epoll_create1(EPOLL_CLOEXEC), "epoll_create1");
  epoll_event interest{.events = events};
  if (::epoll_ctl(set.get(), EPOLL_CTL_ADD, fd, &interest) != 0) {
    if (errno != EPERM) throw_errno("epoll_ctl");
    co_return co_await yield_now();  // A regular file, which is always ready.
  }

  using boost::asio::posix::stream_descriptor;
  stream_descriptor watched(event_loop(), set.release());
  const Wakeup ready;
  watched.async_wait(stream_descriptor::wait_read,
                     [ready](const auto& /*error*/) { ready.fire(); });
  co_await ready.wait();
}

}  // namespace

Async<> wait_readable(int fd) { return wait_for_events(fd, EPOLLIN); }

Async<> wait_writable(int fd) { return wait_for_events(fd, EPOLLOUT); }

}  // namespace tavrel
