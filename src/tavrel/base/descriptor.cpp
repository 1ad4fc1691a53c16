/*
 * Wraps the system calls on file descriptors, turning failures into `std::system_error`. Reads and
 * writes are repeated when a signal interrupts them, and report a descriptor that is not ready
 * through their result, not an exception. `write_all` builds on `write_some` and sleeps in `poll`
 * whenever that makes no progress.
 */
#include "tavrel/base/descriptor.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <system_error>

namespace tavrel {
namespace {

/// Keeps SIGPIPE from this thread while it lives, whatever the program does with that signal.
class BrokenPipeShield {
 public:
  BrokenPipeShield() {
    ::sigemptyset(&_pipe);
    ::sigaddset(&_pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &_pipe, &_before);
  }
  BrokenPipeShield(const BrokenPipeShield&) = delete;
  BrokenPipeShield& operator=(const BrokenPipeShield&) = delete;
  ~BrokenPipeShield() {
    // A broken pipe leaves the blocked SIGPIPE pending on this thread. It must be taken off before
    // the old mask returns, or it could be delivered then. The zero timeout keeps this from
    // waiting when there is none.
    const timespec at_once{};
    ::sigtimedwait(&_pipe, nullptr, &at_once);
    ::pthread_sigmask(SIG_SETMASK, &_before, nullptr);
  }

 private:
  sigset_t _pipe{};
  sigset_t _before{};
};

}  // namespace

void throw_errno(std::string_view subject) {
  // Read first, since building the string could change it.
  const int error = errno;
  throw std::system_error(error, std::generic_category(), std::string(subject));
}

Descriptor Descriptor::checked(int fd, std::string_view subject) {
  if (fd < 0) throw_errno(subject);
  return Descriptor(fd);
}

void Descriptor::close() {
  // `release` clears the field before the descriptor is closed, so a second `close` does nothing.
  if (_fd >= 0) ::close(release());
}

std::optional<std::size_t> read_some(int fd, std::string& buffer) {
  std::array<char, 65536> chunk;
  const ssize_t size = TEMP_FAILURE_RETRY(::read(fd, chunk.data(), chunk.size()));
  if (size < 0 && errno == EAGAIN) return std::nullopt;
  if (size < 0) throw_errno("read");
  buffer.append(chunk.data(), static_cast<std::size_t>(size));
  return size;
}

std::size_t write_some(int fd, std::string_view bytes, std::string_view subject) {
  const BrokenPipeShield shield;
  const ssize_t size = TEMP_FAILURE_RETRY(::write(fd, bytes.data(), bytes.size()));
  if (size < 0 && errno != EAGAIN) throw_errno(subject);
  return size < 0 ? 0 : static_cast<std::size_t>(size);
}

void write_all(int fd, std::string_view bytes, std::string_view subject) {
  while (!bytes.empty()) {
    const std::size_t size = write_some(fd, bytes, subject);
    bytes.remove_prefix(size);
    if (size == 0) {
      pollfd writable{.fd = fd, .events = POLLOUT};
      ::poll(&writable, 1, -1);
    }
  }
}

}  // namespace tavrel
