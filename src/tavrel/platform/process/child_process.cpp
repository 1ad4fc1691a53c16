#include "tavrel/platform/process/child_process.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "tavrel/base/async/readiness.h"
#include "tavrel/base/scope_exit.h"
#include "tavrel/platform/process/launch.h"

namespace tavrel {
namespace {

struct Pipe {
  Pipe() {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) throw_errno("pipe");
    read_end = Descriptor(ends[0]);
    write_end = Descriptor(ends[1]);
  }

  Descriptor read_end;
  Descriptor write_end;
};

Descriptor non_blocking(Descriptor end) {
  if (::fcntl(end.get(), F_SETFL, O_NONBLOCK) != 0) throw_errno("fcntl");
  return end;
}

}  // namespace

ChildProcess::ChildProcess(const Command& command)
    : _may_leave_background(command.may_leave_background) {
  Pipe input;
  Pipe output;
  Pipe errors;
  _input = StreamWriter(non_blocking(std::move(input.write_end)));
  _output = StreamReader(non_blocking(std::move(output.read_end)));
  _errors = StreamReader(non_blocking(std::move(errors.read_end)));

  _pid = launch(command, {input.read_end.get(), output.write_end.get(), errors.write_end.get()});
  ScopeExit kill_on_failure([this] { kill(); });
  _pidfd = std::make_shared<Descriptor>(
      Descriptor::checked(static_cast<int>(::syscall(SYS_pidfd_open, _pid, 0)), "pidfd_open"));
  kill_on_failure.dismiss();
}

std::optional<int> ChildProcess::exit_code() {
  if (_exit_code) return _exit_code;

  // Only look: while the child is not reaped, its number cannot name anybody else's group.
  siginfo_t ended{};
  const bool known =
      ::waitid(P_PID, static_cast<id_t>(_pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0;
  if (known && ended.si_pid == 0) return std::nullopt;
  if (known && !_may_leave_background) send_signal(SIGKILL);
  _reap();
  return _exit_code;
}

Async<int> ChildProcess::wait() {
  const std::shared_ptr<Descriptor> pidfd = _pidfd;
  while (true) {
    if (const auto code = exit_code()) co_return *code;
    co_await wait_readable(pidfd->get());
  }
}

void ChildProcess::send_signal(int signal) const noexcept {
  if (!_exit_code) ::kill(-_pid, signal);
}

void ChildProcess::kill() noexcept {
  if (_exit_code) return;
  send_signal(SIGKILL);
  _reap();
}

void ChildProcess::_reap() noexcept {
  constexpr int UNKNOWN = 255;  // Somebody else has reaped our child.
  int status = 0;
  if (TEMP_FAILURE_RETRY(::waitpid(_pid, &status, 0)) < 0) {
    _exit_code = UNKNOWN;
  } else {
    _exit_code = WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
  }
  _pidfd.reset();
}

}  // namespace tavrel
