#include "tavrel/host/components.h"
#include "tavrel/skills/skarn/context_help.h"
#include "tavrel/skills/skarn/runner.h"

namespace tavrel::host {
namespace {

using skarn::PythonSkillResult;

/// Without a script path, the skill's own script in the skills directory.
struct SkillRun {
  Json params = Json::object();
  std::optional<std::string> script_path;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("params", &SkillRun::params),
                        field("script_path", &SkillRun::script_path)};
  }
};

Async<PythonSkillResult> run_skill(std::string skill_name, SkillRun run) {
  try {
    co_return co_await skarn::PythonSkillRunner().run(std::move(skill_name), std::move(run.params),
                                                      std::move(run.script_path));
  } catch (const Cancelled&) {  // NOLINT(bugprone-empty-catch): a handler cannot await.
  }
  co_await yield_now();  // Throws if it was we who were cancelled, rather than the script alone.
  throw std::runtime_error("The script was cancelled");
}

}  // namespace

Component skarn_calls(const EventSink& /*events*/) {
  Component calls{.name = "skarn", .summary = "Runs skills that are written in Python."};
  calls
      .add("run", "Runs ~/.tavrel/skills/<skill_name>.py, or the script at script_path.",
           {"skill_name"}, run_skill)
      .fails_when = [](const Json& result) { return !is_truthy(member(result, "success")); };
  calls.shut_down = skarn::stop_script_tasks;
  calls.more_help = [] {
    return "A Python skill is a file, by default ~/.tavrel/skills/<name>.py, that defines\n"
           "async def run(ctx, params). params is the record given to skarn.run; the dict that\n"
           "run returns is the result's \"result\", and its \"success\", if any, the result's.\n"
           "Skills that the assistant writes are stored by creator (see `tavrel help "
           "creator`).\n\n" +
           skarn::context_help();
  };
  return calls;
}

}  // namespace tavrel::host
