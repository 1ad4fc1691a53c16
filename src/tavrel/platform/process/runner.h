/// Runs a command to its end and collects what it printed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrel/base/async/async.h"
#include "tavrel/base/time.h"
#include "tavrel/platform/process/command.h"

namespace tavrel {

struct ProcessResult {
  int exit_code = 0;   ///< Minus the signal, for a child that one ended.
  std::string output;  ///< Bytes, not yet known to be UTF-8.
  std::string errors;

  [[nodiscard]] bool ok() const { return exit_code == 0; }
};

/// How components start other programs; a test passes a stand-in for those of another system.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;

  /// Gives the child `input` and waits until it has ended and both its outputs are closed. Of
  /// each output the first 64 MiB are kept.
  ///
  /// Throws `std::system_error` when it cannot be started, and after `timeout` the `TimeoutError`
  /// "<program> timed out after <timeout>s". That, like a cancellation, kills its process group.
  Async<ProcessResult> run(Command command, Seconds timeout, std::string input = {}) {
    return _run(std::move(command), timeout, std::move(input));
  }

  /// Where the program `name` lies on the search path.
  [[nodiscard]] virtual std::optional<fs::path> find(std::string_view name) const = 0;

  /// Every place where the program `name` lies on the search path, in its order.
  [[nodiscard]] virtual std::vector<fs::path> find_all(std::string_view name) const {
    std::vector<fs::path> found;
    if (auto first = find(name)) found.push_back(std::move(*first));
    return found;
  }

 private:
  virtual Async<ProcessResult> _run(Command command, Seconds timeout, std::string input) = 0;
};

ProcessRunner& system_runner();

}  // namespace tavrel
