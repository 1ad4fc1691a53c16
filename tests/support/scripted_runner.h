/// Stands in for another system's programs: gives prepared answers and notes what was run.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "tavrel/base/errors.h"
#include "tavrel/platform/process/runner.h"

namespace tavrel::test {

class ScriptedRunner final : public ProcessRunner {
 public:
  /// Each of these prepares the next run. A run that nobody prepared fails the test.
  ScriptedRunner& prints(std::string output) { return _add({{.output = std::move(output)}}); }
  ScriptedRunner& fails(std::string errors) {
    return _add({{.exit_code = 1, .errors = std::move(errors)}});
  }
  ScriptedRunner& times_out() { return _add(std::nullopt); }

  [[nodiscard]] std::optional<fs::path> find(std::string_view name) const override {
    if (!installed) return std::nullopt;
    return fs::path("/usr/bin") / name;
  }

  /// The last argument of the last run.
  [[nodiscard]] const std::string& last_script() const { return commands.back().argv.back(); }

  bool installed = true;
  std::vector<Command> commands;

 private:
  ScriptedRunner& _add(std::optional<ProcessResult> answer) {
    _answers.push_back(std::move(answer));
    return *this;
  }

  Async<ProcessResult> _run(Command command, Seconds /*timeout*/, std::string /*input*/) override {
    co_await yield_now();
    const std::string program = commands.emplace_back(std::move(command)).argv.front();
    if (_answers.empty()) {
      ADD_FAILURE() << "unexpected run of " << program << " " << last_script();
      co_return ProcessResult{.exit_code = 127};
    }
    const std::optional<ProcessResult> answer = std::move(_answers.front());
    _answers.pop_front();
    if (!answer) throw TimeoutError(program + " timed out");
    co_return *answer;
  }

  std::deque<std::optional<ProcessResult>> _answers;
};

}  // namespace tavrel::test
