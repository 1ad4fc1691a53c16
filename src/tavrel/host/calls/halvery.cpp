#include "tavrel/pc/halvery/halvery.h"

#include "tavrel/host/components.h"

namespace tavrel::host {

Component halvery_calls(const EventSink& /*events*/) {
  Component calls{.name = "halvery", .summary = "Takes screenshots, and points, clicks and types."};
  const Lazy<halvery::HalveryExecutor> executor;

  calls.add("get_tool_definition", "Gives the computer tool's definition for the provider.", {},
            [=] { return executor->get_tool_definition(); });
  calls.add("get_display_info", "Gives the size of the screen, and of the model's picture of it.",
            {}, [=] { return executor->get_display_info(); });
  Operation& execute = calls.add(
      "execute_action",
      "Carries out an action such as screenshot, left_click (coordinate), type or key (text); "
      "its parameters stand beside `action`.",
      {"action"}, [=](std::string action, AllArguments params) {
        return executor->execute_action(std::move(action), std::move(params.record));
      });
  execute.takes_any_arguments = true;
  execute.fails_when = [](const Json& result) { return member(result, "type") == "error"; };
  return calls;
}

}  // namespace tavrel::host
