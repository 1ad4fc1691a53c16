#include "tavrel/platform/process/keeper.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace tavrel {
namespace {

constexpr std::size_t CAPACITY = std::size_t{1} << 16U;
using std::chrono::steady_clock;
constexpr std::chrono::milliseconds SWEEP_INTERVAL = std::chrono::seconds(1);
/// Has a signal sent through a leader's descriptor reach the group that it led, even once the
/// leader has been reaped: the group as it was, never a later one of the same number. Linux 6.9.
constexpr unsigned int TO_ITS_GROUP = 1U << 2U;

/// The C library's declaration of this lacks C linkage in C++.
int send_through(int leader, int signal, unsigned int flags) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, leader, signal, nullptr, flags));
}

/// A group, known by its leader's process descriptor.
struct Kept {
  pid_t number;
  int leader;

  /// Sends `signal` to the group, or with 0 only looks. False once the group is known to be
  /// empty, or its number may be another's. Before Linux 6.9 the group is reached by its number,
  /// and so only while its leader is unreaped, whose zombie holds that number.
  [[nodiscard]] bool reach(int signal) const {
    if (send_through(leader, signal, TO_ITS_GROUP) == 0) return true;
    if (errno != EINVAL) return errno != ESRCH;
    if (send_through(leader, 0, 0) != 0) return false;
    return ::kill(-number, signal) == 0 || errno != ESRCH;
  }
};

/// The groups that are still to be killed. Only the keeper touches it.
struct Groups {
  std::array<Kept, CAPACITY> kept;
  std::size_t count = 0;

  void add(Kept group) {
    if (count == CAPACITY) forget_the_empty();
    if (count < CAPACITY) {
      kept[count++] = group;
    } else {
      ::close(group.leader);
    }
  }

  /// Only to free their descriptors: a group that has emptied can never be reached again.
  void forget_the_empty() {
    for (std::size_t index = 0; index < count;) {
      if (kept[index].reach(0)) {
        ++index;
      } else {
        ::close(kept[index].leader);
        kept[index] = kept[--count];
      }
    }
  }

  void kill_all() const {
    for (std::size_t index = 0; index < count; ++index) {
      static_cast<void>(kept[index].reach(SIGKILL));
    }
  }
};

Groups groups;

/// One message on the socket: a group's number, and its leader's descriptor beside it.
struct Request {
  Request() = default;
  Request(const Request&) = delete;  // It points into itself.
  Request& operator=(const Request&) = delete;

  pid_t number = 0;
  iovec payload{.iov_base = &number, .iov_len = sizeof number};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
  msghdr message{.msg_name = nullptr,
                 .msg_namelen = 0,
                 .msg_iov = &payload,
                 .msg_iovlen = 1,
                 .msg_control = control.data(),
                 .msg_controllen = control.size(),
                 .msg_flags = 0};
};

/// Takes the next request into `groups`; false once the host has ended. A request without a
/// descriptor, which the keeper had no room to receive, is lost.
bool take_request(int requests) {
  Request request;
  const ssize_t size = ::recvmsg(requests, &request.message, MSG_CMSG_CLOEXEC);
  if (size == 0 || (size < 0 && errno != EINTR)) return false;
  const cmsghdr* header = CMSG_FIRSTHDR(&request.message);
  if (header != nullptr && header->cmsg_type == SCM_RIGHTS) {
    int leader = -1;
    std::memcpy(&leader, CMSG_DATA(header), sizeof leader);
    groups.add({.number = request.number, .leader = leader});
  }
  return true;
}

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

  // Each group costs a descriptor.
  rlimit descriptors{};
  if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0) {
    descriptors.rlim_cur = descriptors.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &descriptors);
  }

  steady_clock::time_point last_sweep = steady_clock::now();
  while (true) {
    pollfd request{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
    const int ready =
        ::poll(&request, 1, groups.count == 0 ? -1 : static_cast<int>(SWEEP_INTERVAL.count()));
    if (steady_clock::now() - last_sweep >= SWEEP_INTERVAL) {
      groups.forget_the_empty();
      last_sweep = steady_clock::now();
    }
    if (ready > 0 && !take_request(STDIN_FILENO)) break;  // The host has ended.
  }
  groups.kill_all();
  ::_exit(0);
}

/// Sends the keeper the group `number`, led by the process that `leader` refers to.
bool send_group(int keeper, pid_t number, int leader) noexcept {
  Request request;
  request.number = number;
  cmsghdr* header = CMSG_FIRSTHDR(&request.message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof leader);
  std::memcpy(CMSG_DATA(header), &leader, sizeof leader);
  return ::sendmsg(keeper, &request.message, MSG_NOSIGNAL) >= 0;
}

struct Started {
  int process = -1;  ///< The keeper's process descriptor, by which it is reaped.
  int socket = -1;  ///< The host's end; -1, with `errno` set, when the keeper could not be started.
};

/// Reaps the process, unless somebody else did: a number that came back could be another child's.
void reap(int process) noexcept {
  constexpr auto BY_DESCRIPTOR = static_cast<idtype_t>(3);  // P_PIDFD, which glibc 2.36 lacks.
  siginfo_t ended{};
  TEMP_FAILURE_RETRY(::waitid(BY_DESCRIPTOR, static_cast<id_t>(process), &ended, WEXITED));
  ::close(process);
}

Started start_keeper() {
  std::array<int, 2> ends{};
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0) return {};
  const pid_t pid = ::_Fork();  // Unlike `fork`, runs no handlers that could take a lock.
  if (pid == 0) keep(ends[1]);
  const int error = errno;
  ::close(ends[1]);
  // Until the keeper has closed its copies of our descriptors, a pipe would not end when we
  // closed our own end of it.
  char ready = 1;
  const int process = pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
  const int failure = process < 0 ? errno : ECHILD;
  if (process >= 0 && TEMP_FAILURE_RETRY(::read(ends[0], &ready, 1)) == 1) {
    return {.process = process, .socket = ends[0]};
  }
  ::close(ends[0]);
  if (pid > 0) ::kill(pid, SIGKILL);
  if (process >= 0) reap(process);
  if (pid > 0 && process < 0) TEMP_FAILURE_RETRY(::waitpid(pid, nullptr, 0));  // Not yet reaped.
  errno = pid < 0 ? error : failure;
  return {};
}

/// Whether the keeper at the other end of `socket` has ended.
bool has_ended(int socket) noexcept {
  pollfd end{.fd = socket, .events = POLLRDHUP, .revents = 0};
  return TEMP_FAILURE_RETRY(::poll(&end, 1, 0)) != 0;
}

/// The host's side: the keeper that runs now, and the groups that it was given, for a keeper that
/// takes its place. A thread watches for the keeper's end and starts the next one at once.
struct HostSide {
  std::mutex lock;
  std::condition_variable changed;
  Started keeper;
  int failure = 0;          ///< Why the last keeper could not be started.
  std::uint64_t asked = 0;  ///< How many times a keeper was wanted; `tried` catches up.
  std::uint64_t tried = 0;
  std::vector<Kept> given;  ///< Our own descriptors of the groups' leaders.
  bool watched = false;

  /// Starts a keeper and gives it the groups that are still alive. Holds `lock`.
  void start() {
    keeper = start_keeper();
    failure = keeper.socket < 0 ? errno : 0;
    forget_the_empty();
    for (const Kept& group : given) {
      if (keeper.socket >= 0 && !send_group(keeper.socket, group.number, group.leader)) {
        failure = errno;
        end_keeper();
      }
    }
  }

  /// Killed before its socket closes, which would have it kill the groups that are still ours.
  void end_keeper() {
    static_cast<void>(send_through(keeper.process, SIGKILL, 0));
    reap(keeper.process);
    ::close(keeper.socket);
    keeper = {};
  }

  void forget_the_empty() {
    std::erase_if(given, [](const Kept& group) {
      if (group.reach(0)) return false;
      ::close(group.leader);
      return true;
    });
  }

  /// Runs on a thread of its own for as long as the process does.
  [[noreturn]] void watch() {
    std::unique_lock held(lock);
    while (true) {
      if (keeper.socket < 0) {
        changed.wait(held, [this] { return asked > tried; });
        tried = asked;
        start();
        changed.notify_all();
        continue;
      }
      const int socket = keeper.socket;  // Closed by this thread alone.
      held.unlock();
      pollfd end{.fd = socket, .events = POLLRDHUP, .revents = 0};
      while (TEMP_FAILURE_RETRY(::poll(&end, 1, -1)) == 0) {
      }
      held.lock();
      end_keeper();
      ++asked;  // At once, for the groups that are alive now.
    }
  }
};

HostSide& host_side() {
  static auto* const side = new HostSide;  // Never destroyed: the watcher uses it to the end.
  return *side;
}

}  // namespace

KeeperLease::KeeperLease() : _held(host_side().lock) {
  HostSide& side = host_side();
  if (!side.watched) {
    std::thread([&side] { side.watch(); }).detach();
    side.watched = true;
  }
  if (side.keeper.socket >= 0 && !has_ended(side.keeper.socket)) return;
  const std::uint64_t ticket = ++side.asked;
  side.changed.notify_all();
  side.changed.wait(_held, [&] {
    return side.tried >= ticket && (side.keeper.socket < 0 || !has_ended(side.keeper.socket));
  });
  if (side.keeper.socket < 0) {
    throw std::system_error(side.failure, std::generic_category(),
                            "the keeper of process groups could not be started");
  }
}

int KeeperLease::socket() const noexcept { return host_side().keeper.socket; }

void KeeperLease::note(pid_t group) noexcept {
  HostSide& side = host_side();
  side.forget_the_empty();  // So that a group costs a descriptor here only while it lives.
  const int leader = static_cast<int>(::syscall(SYS_pidfd_open, group, 0));
  if (leader < 0) return;  // The keeper has it; only one that replaces it will not.
  try {
    side.given.push_back({.number = group, .leader = leader});
  } catch (const std::bad_alloc&) {
    ::close(leader);
  }
}

bool keep_group(pid_t group, int keeper) noexcept {
  const int leader = static_cast<int>(::syscall(SYS_pidfd_open, group, 0));
  if (leader < 0) return false;
  const bool sent = send_group(keeper, group, leader);
  const int error = errno;
  ::close(leader);
  errno = error;
  return sent;
}

int keep_group(pid_t group) noexcept {
  try {
    KeeperLease lease;
    if (!keep_group(group, lease.socket())) return errno;
    lease.note(group);
    return 0;
  } catch (const std::system_error& error) {
    return error.code().value();
  }
}

}  // namespace tavrel
