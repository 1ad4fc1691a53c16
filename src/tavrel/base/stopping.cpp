#include "tavrel/base/stopping.h"

#include <atomic>
#include <csignal>

namespace tavrel {
namespace {

std::atomic<int> unfinished = 0;
std::atomic<int> asked_by = 0;  ///< The signal that asked the process to end, or 0.

/// Safe in a signal handler, where the signal is delivered once the handler returns.
void end_by(int signal) {
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void on_stop_signal(int signal) {
  asked_by = signal;
  if (unfinished == 0) end_by(signal);
}

}  // namespace

void end_on_stop_signals() {
  struct sigaction action{};
  action.sa_handler = on_stop_signal;
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  for (const int signal : {SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

Unfinished::Unfinished() { ++unfinished; }

Unfinished::~Unfinished() {
  // A signal that comes once the count is 0 ends the process itself.
  if (--unfinished == 0 && asked_by != 0) end_by(asked_by);
}

void check_stop() {
  if (asked_by != 0) throw Stopping();
}

}  // namespace tavrel
