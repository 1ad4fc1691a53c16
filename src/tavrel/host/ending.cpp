#include "tavrel/host/ending.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "tavrel/base/async/loop.h"
#include "tavrel/base/log.h"
#include "tavrel/base/numbers.h"

namespace tavrel::host {
namespace {

constexpr Logger LOG{"tavrel.host"};
using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

struct Handled {
  int signal;
  const char* name;
};
constexpr std::array<Handled, 3> HANDLED = {
    {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}};

/// What the watcher reads besides a signal's number.
constexpr char STOP = 0;
constexpr char BEGIN = -1;
constexpr char OUTPUT_LOST = -2;

/// The one thing that the signal handler knows: where to tell the watcher of the first signal.
/// The handler takes it, so -1 also means that a signal has come.
std::atomic<int> first_signal_goes_to = -1;

void on_signal(int signal) {
  const int watcher = first_signal_goes_to.exchange(-1);
  if (watcher < 0) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);  // Delivered once this handler returns.
    return;
  }
  const int saved = errno;
  const char number = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t ignored = ::write(watcher, &number, 1);
  errno = saved;
}

std::string_view name_of(int signal) {
  for (const auto& [number, name] : HANDLED) {
    if (number == signal) return name;
  }
  return "a signal";
}

/// The watcher's next message, the output's loss among them; nothing once `deadline` has passed.
std::optional<char> next_message(std::array<pollfd, 2>& watched,
                                 std::optional<TimePoint> deadline) {
  while (true) {
    int timeout = -1;
    if (deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - SteadyClock::now());
      timeout = static_cast<int>(std::max<long long>(0, left.count()));
    }
    const int ready = ::poll(watched.data(), watched.size(), timeout);
    if (ready == 0) return std::nullopt;
    if (ready < 0) continue;

    if (const auto output_events = static_cast<unsigned>(watched[1].revents); output_events != 0) {
      watched[1].fd = -1;  // What it reports stays so, and would be reported again at once.
      if ((output_events & (POLLERR | POLLHUP)) != 0) return OUTPUT_LOST;
      continue;
    }
    char message = STOP;
    if ((watched[0].revents & POLLIN) != 0 && ::read(watched[0].fd, &message, 1) == 1) {
      return message;
    }
  }
}

}  // namespace

Ending::Ending(int output, std::function<void()> stop) {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) throw_errno("pipe");
  _wake_read = Descriptor(ends[0]);
  _wake_write = Descriptor(ends[1]);
  _watcher = std::thread([this, output, stop = std::move(stop)] { _watch(output, stop); });
  first_signal_goes_to = _wake_write.get();

  struct sigaction action{};
  action.sa_handler = on_signal;
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  for (std::size_t index = 0; index < HANDLED.size(); ++index) {
    // A signal that the program was started to ignore, as `nohup` ignores SIGHUP, stays ignored.
    ::sigaction(HANDLED[index].signal, nullptr, &_before[index]);
    if (_before[index].sa_handler != SIG_IGN) ::sigaction(HANDLED[index].signal, &action, nullptr);
  }
}

void Ending::begin(const char* reason) noexcept {
  const char* none = nullptr;
  if (_begin_reason.compare_exchange_strong(none, reason)) _tell(BEGIN);
}

void Ending::output_lost() noexcept { _tell(OUTPUT_LOST); }

int Ending::close() noexcept {
  if (!_watcher.joinable()) return 0;
  for (std::size_t index = 0; index < HANDLED.size(); ++index) {
    ::sigaction(HANDLED[index].signal, &_before[index], nullptr);
  }
  first_signal_goes_to = -1;
  _tell(STOP);
  _watcher.join();
  return _signal;
}

void Ending::_tell(char message) const noexcept {
  [[maybe_unused]] const ssize_t ignored = ::write(_wake_write.get(), &message, 1);
}

void Ending::_watch(int output, const std::function<void()>& stop) {
  // Asking for no events still reports the error or hang-up of a pipe or socket whose reader
  // has closed it, and never anything on a file.
  std::array<pollfd, 2> watched = {{{.fd = _wake_read.get(), .events = POLLIN, .revents = 0},
                                    {.fd = output, .events = 0, .revents = 0}}};
  std::optional<TimePoint> deadline;
  const char* reason = nullptr;
  bool reader_gone = false;
  while (const std::optional<char> message = next_message(watched, deadline)) {
    if (*message == STOP) return;
    const char* cause = _begin_reason.load();
    if (*message == OUTPUT_LOST) {
      if (std::exchange(reader_gone, true)) continue;
      LOG.warning("The reader of the output has gone, so the calls in flight are cancelled");
      cause = "the reader's leaving";
      post(stop);
    } else if (*message > 0) {
      _signal = *message;
      LOG.warning("Ending on {}; a second one ends the program at once", name_of(*message));
      cause = name_of(*message).data();
      post(stop);
    }
    if (!deadline) {
      reason = cause;
      deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(GRACE);
    }
  }
  LOG.error(
      "The work in flight did not end within {} s of {}: it is abandoned, and its children are "
      "killed",
      float_text(GRACE.count()), reason);
  if (const int signal = _signal; signal != 0) {
    ::signal(signal, SIG_DFL);  // So that whoever sent it sees that it ended the program.
    ::raise(signal);
  }
  std::_Exit(1);
}

}  // namespace tavrel::host
