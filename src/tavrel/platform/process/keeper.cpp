#include "tavrel/platform/process/keeper.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>

namespace tavrel {
namespace {

constexpr std::size_t CAPACITY = std::size_t{1} << 16U;
using std::chrono::steady_clock;
constexpr std::chrono::milliseconds SWEEP_INTERVAL = std::chrono::seconds(1);

/// The groups that are still to be killed. Only the keeper touches it.
struct Groups {
  std::array<pid_t, CAPACITY> numbers;
  std::size_t count = 0;

  void add(pid_t group) {
    if (count == CAPACITY) forget_the_empty();
    if (count < CAPACITY) numbers[count++] = group;
  }

  void forget_the_empty() {
    for (std::size_t index = 0; index < count;) {
      if (::kill(-numbers[index], 0) != 0 && errno == ESRCH) {
        numbers[index] = numbers[--count];
      } else {
        ++index;
      }
    }
  }

  void kill_all() const {
    for (std::size_t index = 0; index < count; ++index) ::kill(-numbers[index], SIGKILL);
  }
};

Groups groups;

/// The keeper's whole life. It was forked from a process that may have had other threads, so it
/// makes system calls and touches its own memory, and nothing else: no allocation, no locks.
[[noreturn]] void keep(int requests) {
  sigset_t all;
  ::sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);  // Only SIGKILL ends it before its time.
  ::setsid();                                 // Out of reach of the terminal's signals.
  if (::chdir("/") != 0) {
    // Any directory will do; the host's own is merely held open for longer.
  }
  ::dup2(requests, STDIN_FILENO);
  ::close_range(STDIN_FILENO + 1, ~0U, 0);  // Nobody must wait for the end of a pipe held here.
  const char started = 0;
  if (::write(STDIN_FILENO, &started, 1) != 1) ::_exit(1);

  steady_clock::time_point last_sweep = steady_clock::now();
  while (true) {
    pollfd request{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
    const int ready =
        ::poll(&request, 1, groups.count == 0 ? -1 : static_cast<int>(SWEEP_INTERVAL.count()));
    if (steady_clock::now() - last_sweep >= SWEEP_INTERVAL) {
      groups.forget_the_empty();
      last_sweep = steady_clock::now();
    }
    if (ready <= 0) continue;
    pid_t group = 0;
    const ssize_t size = ::read(STDIN_FILENO, &group, sizeof group);
    if (size == sizeof group) {
      groups.add(group);
    } else if (size == 0 || (size < 0 && errno != EINTR)) {
      break;  // The host has ended.
    }
  }
  groups.kill_all();
  ::_exit(0);
}

/// The host's end of the socket, or -1 when no keeper could be started.
int start_keeper() {
  std::array<int, 2> ends{};
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0) return -1;
  const pid_t pid = ::_Fork();  // Unlike `fork`, runs no handlers that could take a lock.
  if (pid == 0) keep(ends[1]);
  ::close(ends[1]);
  // Until the keeper has closed its copies of our descriptors, a pipe would not end when we
  // closed our own end of it.
  char ready = 1;
  if (pid > 0 && TEMP_FAILURE_RETRY(::read(ends[0], &ready, 1)) == 1) return ends[0];
  ::close(ends[0]);
  return -1;
}

}  // namespace

int keeper_socket() noexcept {
  static const int keeper = start_keeper();
  return keeper;
}

void keep_group(pid_t group, int keeper) noexcept {
  if (keeper >= 0) ::send(keeper, &group, sizeof group, MSG_NOSIGNAL);
}

}  // namespace tavrel
