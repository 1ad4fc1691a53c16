/// Runs skills that are written in Python: scripts that define `async def run(ctx, params)`.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tavrel/base/async/async.h"
#include "tavrel/base/async/clock.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/json.h"

namespace tavrel::skarn {

inline constexpr const char* DEFAULT_LLM_MODEL = "gpt-4.1-mini";

struct PythonSkillResult {
  /// What the script gave as its "success", whatever its kind, as long as JSON holds it; else
  /// Python's truth of it, true when there was none, or false.
  Json success;
  std::string skill_name;
  Json result;                       ///< A value that JSON cannot hold appears as its text.
  std::optional<std::string> error;  ///< Absent when the script itself reports failure.
  std::vector<std::string> logs;
  Seconds duration{};
  std::vector<std::string> output_files;  ///< Those of earlier runs too.

  [[nodiscard]] Json to_dict() const;
};

/// The script called `sys.exit`, or raised something else that is no ordinary error.
class ScriptExit : public WithWholeText<std::runtime_error> {
 public:
  using WithWholeText::WithWholeText;
};

/// Scripts run as asyncio code on the program's loop, in its one interpreter, which starts on first
/// use. Runs may overlap. Use from the loop's thread only.
class PythonSkillRunner {
 public:
  /// `clock` times the runs and bounds their page scripts, and must outlive this.
  explicit PythonSkillRunner(std::string llm_model = DEFAULT_LLM_MODEL,
                             Clock& clock = system_clock())
      : _llm_model(std::move(llm_model)), _clock(&clock) {}

  /// Loads the script afresh, by default `~/.tavrel/skills/<skill_name>.py`, and runs it without a
  /// time limit. The script's errors come back in the result.
  ///
  /// Throws `TypeError` unless `params` is an object, and the system's error when the skill's
  /// directories cannot be made. `ScriptExit` and `Cancelled` are thrown only once the script has
  /// ended and its browser is closed.
  [[nodiscard]] Async<PythonSkillResult> run(std::string skill_name, Json params,
                                             std::optional<std::string> script_path = {}) const;

 private:
  std::string _llm_model;
  Clock* _clock;
};

/// Ends the asyncio tasks that scripts have left running. Await it before the program ends.
Async<> stop_script_tasks();

}  // namespace tavrel::skarn
