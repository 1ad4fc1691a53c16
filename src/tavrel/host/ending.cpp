#include "tavrel/host/ending.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>

#include "tavrel/base/async/loop.h"
#include "tavrel/base/log.h"
#include "tavrel/base/numbers.h"

namespace tavrel::host {
namespace {

constexpr Logger LOG{"tavrel.host"};
constexpr std::array HANDLED = {SIGINT, SIGTERM};

/// What the watcher reads besides a signal's number.
constexpr char STOP = 0;
constexpr char BEGIN = -1;

std::atomic<int> wake_descriptor = -1;
std::atomic<int> signals_seen = 0;
std::atomic<const char*> begin_reason = nullptr;

void on_signal(int signal) {
  if (signals_seen.fetch_add(1) > 0) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);  // Delivered once this handler returns.
    return;
  }
  const int saved = errno;
  const char number = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t ignored = ::write(wake_descriptor, &number, 1);
  errno = saved;
}

const char* name_of(int signal) { return signal == SIGINT ? "SIGINT" : "SIGTERM"; }

struct sigaction handled_by(void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  return action;
}

std::array<struct sigaction, HANDLED.size()> before;

}  // namespace

Ending::Ending(std::function<void()> on_signal_) {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) throw_errno("pipe");
  _wake_read = Descriptor(ends[0]);
  _wake_write = Descriptor(ends[1]);
  wake_descriptor = _wake_write.get();
  signals_seen = 0;
  begin_reason = nullptr;
  _watcher = std::thread([this, on_signal_ = std::move(on_signal_)] { _watch(on_signal_); });
  const struct sigaction action = handled_by(on_signal);
  for (std::size_t index = 0; index < HANDLED.size(); ++index) {
    ::sigaction(HANDLED[index], &action, &before[index]);
  }
}

Ending::~Ending() {
  for (std::size_t index = 0; index < HANDLED.size(); ++index) {
    ::sigaction(HANDLED[index], &before[index], nullptr);
  }
  const char stop = STOP;
  [[maybe_unused]] const ssize_t ignored = ::write(_wake_write.get(), &stop, 1);
  _watcher.join();
  wake_descriptor = -1;
}

void Ending::begin(const char* reason) noexcept {
  const char* none = nullptr;
  if (!begin_reason.compare_exchange_strong(none, reason)) return;
  const char byte = BEGIN;
  [[maybe_unused]] const ssize_t ignored = ::write(_wake_write.get(), &byte, 1);
}

void Ending::_watch(const std::function<void()>& on_signal_) {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> deadline;
  const char* reason = nullptr;
  while (true) {
    const int timeout =
        deadline
            ? static_cast<int>(std::max<long long>(
                  0, std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now())
                         .count()))
            : -1;
    pollfd wake{.fd = _wake_read.get(), .events = POLLIN, .revents = 0};
    const int ready = ::poll(&wake, 1, timeout);
    if (ready == 0) {
      LOG.error(
          "The work in flight did not end within {} s of {}: it is abandoned, and its "
          "children are killed",
          float_text(GRACE.count()), reason);
      std::_Exit(1);
    }
    char byte = 0;
    if (ready < 0 || ::read(_wake_read.get(), &byte, 1) != 1) continue;
    if (byte == STOP) return;
    if (byte != BEGIN) {
      LOG.warning("Ending on {}; a second one ends the program at once", name_of(byte));
      post(on_signal_);
    }
    if (!deadline) {
      reason = byte == BEGIN ? begin_reason.load() : name_of(byte);
      deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(GRACE);
    }
  }
}

}  // namespace tavrel::host
