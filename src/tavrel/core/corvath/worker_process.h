/// One worker child process, and the host's side of its channel of JSON lines.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tavrel/base/async/clock.h"
#include "tavrel/base/async/sync.h"
#include "tavrel/base/channel.h"
#include "tavrel/base/log.h"
#include "tavrel/core/corvath/records.h"
#include "tavrel/platform/process/child_process.h"

namespace tavrel::corvath {

inline constexpr Logger LOG{"tavrel.subprocess"};

/// How long a worker is given to end after it is asked to quit.
inline constexpr Seconds QUIT_GRACE = 5s;

/// How long a worker is then given to end on SIGTERM, which lets it take away what it has half
/// built, before it is killed. Short enough for a host that must end within its own grace.
inline constexpr Seconds TERMINATE_GRACE = 2s;

/// Call `start`, `send_command` and then always `stop`. Destroying it kills the child.
///
/// It serves one coroutine at a time, except that `stop` may come while `send_command` waits.
class WorkerProcess {
 public:
  static constexpr std::size_t REPLY_LIMIT = WORKER_REPLY_LIMIT;

  WorkerProcess(std::string id, fs::path program, std::optional<std::string> directory = {},
                std::map<std::string, std::string> variables = {},
                Seconds reply_timeout = TASK_TIMEOUT, Clock& clock = system_clock());

  /// Starts an executable file directly, and any other through Python. Throws the system's error
  /// when that fails, and stays `IDLE`.
  Async<> start();

  /// Gives the reply, an object or null. Handing over the command and waiting for the reply may
  /// each take `reply_timeout`; then the status is `TIMEOUT` and `TimeoutError` is thrown. A
  /// `reply_timeout` of 0 or less times out at once, and the command is not handed over. A worker
  /// that ends without a reply, or sends a malformed one, is an ordinary error, and so is a call
  /// before `start` or after `stop`.
  Async<Json> send_command(Json command);

  /// Asks the child to quit; after `QUIT_GRACE` sends its group SIGTERM, and after
  /// `TERMINATE_GRACE` more, or when this call is cancelled, kills it. A later call only waits for
  /// the first, and returns after it.
  Async<> stop();

  /// Like `stop`, and then the status is `CANCELLED`.
  Async<> cancel();

  /// Has `stop` skip the quit and send SIGTERM at once, from now on and in a call under way.
  void hurry() noexcept;

  [[nodiscard]] const std::string& id() const { return _id; }
  [[nodiscard]] WorkerStatus status() const { return _status; }

  /// Stays readable after the child has ended.
  [[nodiscard]] std::optional<int> pid() const;

  /// Since the start; 0 before it.
  [[nodiscard]] Seconds elapsed() const;

 private:
  struct Pipes;

  Async<> _within_timeout(Async<> step);
  Async<> _read_reply_line(Pipes& pipes, std::optional<std::string>& line) const;
  Async<> _quit(Pipes& pipes);
  /// Sends the group SIGTERM and waits for the child to end.
  Async<> _terminate();

  const std::string _id;
  const fs::path _program;
  const std::optional<std::string> _working_dir;
  const std::map<std::string, std::string> _env;
  /// What handing over a command, and its reply, may each take.
  const Seconds _timeout;
  WorkerStatus _status = WorkerStatus::IDLE;
  std::optional<Moment> _start_time;  ///< On `_clock`; none before the start.
  std::optional<ChildProcess> _process;
  /// Dropped by `stop`, so that a finished worker holds no descriptor. A call in progress keeps
  /// its own share.
  std::shared_ptr<Pipes> _pipes;
  Event _stopped;
  bool _hurried = false;
  Clock& _clock;
};

}  // namespace tavrel::corvath
