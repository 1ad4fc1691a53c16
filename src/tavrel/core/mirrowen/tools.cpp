#include "tavrel/core/mirrowen/tools.h"

#include <fmt/format.h>

#include "tavrel/base/arguments.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/text.h"
#include "tavrel/base/unicode.h"

namespace tavrel::mirrowen {
namespace {

constexpr const char* COMPUTER = "computer";
constexpr const char* SHELL = "bash";
constexpr const char* EDITOR = "str_replace_editor";

constexpr Seconds SHELL_TIMEOUT = 30s;

Async<ActionResult> execute_computer(Json input, Executor& executor) {
  std::string action;
  try {
    Arguments(input).read_into("action", action);
  } catch (const TypeError& error) {
    co_return ActionResult::error(error_text(error));
  }
  input.erase("action");
  co_return co_await executor.execute_action(std::move(action), std::move(input));
}

/// Output that is not UTF-8 is still shown, with U+FFFD for what cannot be read.
std::string decode_output(std::string bytes) {
  return normalize_newlines(decode_lossy(std::move(bytes)));
}

std::string shell_report(ProcessResult result) {
  std::string text = decode_output(std::move(result.output));
  if (!result.errors.empty()) text += "\nSTDERR:\n" + decode_output(std::move(result.errors));
  if (!result.ok()) text += fmt::format("\n(exit code: {})", result.exit_code);
  return text.empty() ? "(no output)" : text;
}

}  // namespace

Async<Json> tool_definitions(Executor& executor) {
  const Json computer = co_await executor.get_tool_definition();
  co_return Json::array({computer,
                         {{"type", "bash_20250124"}, {"name", SHELL}},
                         {{"type", "text_editor_20250124"}, {"name", EDITOR}}});
}

Async<ActionResult> execute_tool(std::string name, Json input, Executor& executor,
                                 ProcessRunner& runner) {
  require_object(input, "input");
  if (name == COMPUTER) co_return co_await execute_computer(std::move(input), executor);
  if (name == SHELL) co_return co_await execute_bash(std::move(input), runner);
  if (name == EDITOR) co_return execute_text_editor(input);
  co_return ActionResult::error("Unknown tool: " + name);
}

Async<ActionResult> execute_bash(Json input, ProcessRunner& runner) {
  if (!is_truthy(member(input, "command"))) co_return ActionResult::error("No command provided");
  try {
    const auto line = Arguments(input).get<std::string>("command");
    Command command = shell_command(line);
    if (!line.starts_with("cd ")) command.working_dir = home_dir();
    co_return ActionResult::text(
        shell_report(co_await runner.run(std::move(command), SHELL_TIMEOUT)));
  } catch (const TimeoutError&) {
    co_return ActionResult::error(
        fmt::format("Command timed out after {:g} seconds", SHELL_TIMEOUT.count()));
  } catch (const std::exception& error) {
    co_return ActionResult::error(fmt::format("Command failed: {}", error_text(error)));
  }
}

}  // namespace tavrel::mirrowen
