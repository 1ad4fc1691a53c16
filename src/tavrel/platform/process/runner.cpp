#include "tavrel/platform/process/runner.h"

#include <fmt/format.h>

#include <system_error>

#include "tavrel/base/async/flow.h"
#include "tavrel/base/numbers.h"
#include "tavrel/platform/process/child_process.h"

namespace tavrel {
namespace {

constexpr std::size_t OUTPUT_LIMIT = std::size_t{64} << 20U;

Async<> feed(StreamWriter& stream, std::string input) {
  try {
    co_await stream.write(std::move(input));
  } catch (const std::system_error& error) {
    if (error.code() != std::errc::broken_pipe) throw;  // A child need not read its input.
  }
  stream.close();
}

Async<> collect(StreamReader& stream, std::string& bytes) {
  bytes = co_await stream.read_all(OUTPUT_LIMIT);
}

Async<> exit_of(ChildProcess& child, ProcessResult& result) {
  result.exit_code = co_await child.wait();
}

/// The command has ended when the child has: what it left in the background may hold the pipes
/// open for long after, and what it writes then is not the command's.
Async<> communicate(ChildProcess& child, std::string input, ProcessResult& result) {
  const bool outputs_ended = co_await run_unless(
      when_all(feed(child.input(), std::move(input)), collect(child.output(), result.output),
               collect(child.errors(), result.errors)),
      exit_of(child, result));
  if (outputs_ended) {
    result.exit_code = co_await child.wait();
  } else {
    result.output += child.output().read_written(OUTPUT_LIMIT);
    result.errors += child.errors().read_written(OUTPUT_LIMIT);
  }
}

class SystemRunner final : public ProcessRunner {
 public:
  [[nodiscard]] std::optional<fs::path> find(std::string_view name) const override {
    return find_program(name);
  }

  [[nodiscard]] std::vector<fs::path> find_all(std::string_view name) const override {
    return find_programs(name);
  }

 private:
  Async<ProcessResult> _run(Command command, Seconds timeout, std::string input) override {
    co_await yield_now();  // A coroutine that is already cancelled starts nothing.
    ChildProcess child(command);
    ProcessResult result;
    if (!co_await ends_within(communicate(child, std::move(input), result), timeout)) {
      throw TimeoutError(
          fmt::format("{} timed out after {}s", command.argv.front(), float_text(timeout.count())));
    }
    co_return result;
  }
};

}  // namespace

ProcessRunner& system_runner() {
  static SystemRunner runner;
  return runner;
}

}  // namespace tavrel
