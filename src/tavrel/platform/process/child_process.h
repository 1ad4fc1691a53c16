/// A running child process and its three pipes.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>

#include "tavrel/platform/process/command.h"
#include "tavrel/platform/process/streams.h"

namespace tavrel {

/// Owns a child and the process group that it leads. Destroying it kills and reaps them.
///
/// The owner must read both outputs, or the child will stall on a full pipe. Make it on the
/// loop's thread: the child's orphan signal is tied to the thread that started it.
class ChildProcess {
 public:
  /// Throws `std::system_error` when the command cannot be started.
  explicit ChildProcess(const Command& command);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { kill(); }

  [[nodiscard]] pid_t pid() const { return _pid; }

  /// These may be moved out, for a task that is to own them.
  StreamWriter& input() { return _input; }
  StreamReader& output() { return _output; }
  StreamReader& errors() { return _errors; }

  /// The exit status, or minus the signal that ended the child; nothing while it runs.
  std::optional<int> exit_code();

  /// Waits for the child's end and returns its exit code. Several coroutines may wait.
  Async<int> wait();

  /// Sends `signal` to the whole group, unless the child has been reaped.
  void send_signal(int signal) const noexcept;

  /// Kills the whole group and reaps the child, before it returns.
  void kill() noexcept;

 private:
  void _reap() noexcept;

  pid_t _pid = 0;
  bool _may_leave_background;
  std::shared_ptr<Descriptor> _pidfd;  ///< Shared with the waiters; dropped once reaped.
  std::optional<int> _exit_code;
  StreamWriter _input;
  StreamReader _output;
  StreamReader _errors;
};

}  // namespace tavrel
