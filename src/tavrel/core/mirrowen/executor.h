/// What carries out the model's `computer` tool.
#pragma once

#include <string>

#include "tavrel/base/async/sync.h"
#include "tavrel/pc/halvery/halvery.h"

namespace tavrel::mirrowen {

using halvery::ActionResult;

class Executor {
 public:
  virtual ~Executor() = default;

  /// The tool's entry in the `tools` of a request.
  virtual Async<Json> get_tool_definition() = 0;

  /// A failure of the action is its result.
  virtual Async<ActionResult> execute_action(std::string action, Json params) = 0;
};

/// Works on the desktop through a `HalveryExecutor`. Tasks may share one: their actions take turns,
/// so that no click lands in the middle of another's drag.
class DesktopExecutor final : public Executor {
 public:
  explicit DesktopExecutor(halvery::HalveryExecutor executor = halvery::HalveryExecutor())
      : _executor(std::move(executor)) {}

  Async<Json> get_tool_definition() override {
    const auto turn = co_await _turns.acquire();
    co_return co_await _executor.get_tool_definition();
  }

  Async<ActionResult> execute_action(std::string action, Json params) override {
    const auto turn = co_await _turns.acquire();
    co_return co_await _executor.execute_action(std::move(action), std::move(params));
  }

 private:
  halvery::HalveryExecutor _executor;
  Lock _turns;
};

}  // namespace tavrel::mirrowen
