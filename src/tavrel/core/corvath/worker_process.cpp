#include "tavrel/core/corvath/worker_process.h"

#include <csignal>
#include <stdexcept>
#include <system_error>

#include "tavrel/base/arguments.h"
#include "tavrel/base/async/flow.h"
#include "tavrel/base/channel.h"
#include "tavrel/base/numbers.h"
#include "tavrel/base/scope_exit.h"
#include "tavrel/base/text.h"
#include "tavrel/base/unicode.h"

namespace tavrel::corvath {
namespace {

constexpr Seconds ERROR_TEXT_WAIT = 2s;
constexpr std::size_t ERROR_TEXT_LIMIT = std::size_t{1} << 20U;

std::string interpreter() {
  if (is_executable(TAVREL_PYTHON_EXECUTABLE)) return TAVREL_PYTHON_EXECUTABLE;
  for (const char* name : {"python", "python3"}) {
    if (const auto found = find_program(name)) return *found;
  }
  return "python";
}

Async<> collect(StreamReader stream, std::shared_ptr<std::string> text) {
  *text = decode_lossy(co_await stream.read_all(ERROR_TEXT_LIMIT));
}

Json parse_reply(std::string_view line) {
  require_utf8(line);
  Json reply = parse_json(trim(line));
  if (!reply.is_null()) require_object(reply, "reply");
  return reply;
}

/// "ended with status 3", or "was ended by signal 9" for an exit code that is minus the signal.
std::string how_it_ended(int exit_code) {
  if (exit_code >= 0) return fmt::format("ended with status {}", exit_code);
  return fmt::format("was ended by signal {}", -exit_code);
}

}  // namespace

struct WorkerProcess::Pipes {
  explicit Pipes(ChildProcess& child)
      : input(std::move(child.input())),
        output(std::move(child.output())),
        error_drain(collect(std::move(child.errors()), error_text), "worker's standard error") {}

  StreamWriter input;
  StreamReader output;
  /// Empty until standard error has ended.
  std::shared_ptr<std::string> error_text = std::make_shared<std::string>();
  Task error_drain;
};

WorkerProcess::WorkerProcess(std::string id, fs::path program, std::optional<std::string> directory,
                             std::map<std::string, std::string> variables, Seconds reply_timeout,
                             Clock& clock)
    : _id(std::move(id)),
      _program(std::move(program)),
      _working_dir(std::move(directory)),
      _env(std::move(variables)),
      _timeout(reply_timeout),
      _clock(clock) {}

Async<> WorkerProcess::start() {
  co_await yield_now();  // Lets every spawn of a burst reach the worker limit before any counts.
  Command command{.argv = {fs::absolute(_program)}, .env = _env};
  command.env.try_emplace(CALLER_DIR_VARIABLE, fs::current_path());
  if (_working_dir) command.working_dir = to_path(*_working_dir);
  if (!is_executable(_program)) command.argv.insert(command.argv.begin(), interpreter());

  _pipes = std::make_shared<Pipes>(_process.emplace(command));
  _status = WorkerStatus::RUNNING;
  _start_time = _clock.monotonic();
  LOG.debug("Worker {} started (PID: {})", _id, _process->pid());
}

Async<Json> WorkerProcess::send_command(Json command) {
  require_object(command, "command");
  const std::shared_ptr<Pipes> pipes = _pipes;
  if (!pipes) throw std::runtime_error(fmt::format("Worker {} is not running", _id));

  std::optional<std::string> line;
  co_await _within_timeout(pipes->input.write(dump_line(command) + '\n'));
  co_await _within_timeout(_read_reply_line(*pipes, line));
  if (line) co_return parse_reply(*line);

  // A worker that ended has closed its standard error as well, and its status says how.
  co_await ends_within(pipes->error_drain.join(), ERROR_TEXT_WAIT, _clock);
  std::optional<int> exit_code = _process->exit_code();
  if (!exit_code) {
    co_await ends_within([](ChildProcess& child) -> Async<> { co_await child.wait(); }(*_process),
                         ERROR_TEXT_WAIT, _clock);
    exit_code = _process->exit_code();
  }
  if (!exit_code) {
    throw std::runtime_error(
        fmt::format("Worker {} closed stdout. stderr: {}", _id, *pipes->error_text));
  }
  throw std::runtime_error(fmt::format("Worker {} {} before it answered. stderr: {}", _id,
                                       how_it_ended(*exit_code), *pipes->error_text));
}

Async<> WorkerProcess::stop() {
  if (!_process) co_return;
  if (!_pipes) co_return co_await _stopped.wait();

  const std::shared_ptr<Pipes> pipes = std::exchange(_pipes, nullptr);
  const ScopeExit release_later_calls([this] { _stopped.set(); });
  if (_process->exit_code()) {
    if (_status == WorkerStatus::RUNNING) _status = WorkerStatus::COMPLETED;
    co_return;
  }

  const ScopeExit however_it_ends([this] {
    _process->kill();
    _status = WorkerStatus::COMPLETED;
    LOG.debug("Worker {} stopped", _id);
  });
  if (!_hurried) co_await ends_within(_quit(*pipes), QUIT_GRACE, _clock);
  if (!_process->exit_code()) co_await ends_within(_terminate(), TERMINATE_GRACE, _clock);
}

Async<> WorkerProcess::cancel() {
  co_await stop();
  _status = WorkerStatus::CANCELLED;
}

void WorkerProcess::hurry() noexcept {
  _hurried = true;
  // Once `stop` has taken the pipes, the child is either being waited for or gone.
  if (_process && !_pipes) _process->send_signal(SIGTERM);
}

std::optional<int> WorkerProcess::pid() const {
  return _process ? std::optional(_process->pid()) : std::nullopt;
}

Seconds WorkerProcess::elapsed() const {
  return _start_time ? _clock.monotonic() - *_start_time : Seconds::zero();
}

Async<> WorkerProcess::_within_timeout(Async<> step) {
  if (_timeout > 0s && co_await ends_within(std::move(step), _timeout, _clock)) co_return;
  _status = WorkerStatus::TIMEOUT;
  throw TimeoutError(
      fmt::format("Worker {} timed out after {}s", _id, float_text(_timeout.count())));
}

Async<> WorkerProcess::_read_reply_line(Pipes& pipes, std::optional<std::string>& line) const {
  try {
    line = co_await pipes.output.read_line(REPLY_LIMIT);
  } catch (const LineTooLong&) {
    pipes.output = StreamReader();  // Or the worker would sit out its grace on a full pipe.
    throw LineTooLong(fmt::format(
        "The reply of worker {} is over the limit of {} bytes. Ask for less, such as a range of "
        "lines or fewer results.",
        _id, REPLY_LIMIT));
  }
}

Async<> WorkerProcess::_terminate() {
  _process->send_signal(SIGTERM);
  co_await _process->wait();
}

Async<> WorkerProcess::_quit(Pipes& pipes) {
  try {
    co_await pipes.input.write(dump_line({{"action", "quit"}}) + '\n');
  } catch (const std::system_error&) {
    co_return;  // It does not listen any more, so there is nothing to wait for.
  }
  co_await _process->wait();
}

}  // namespace tavrel::corvath
