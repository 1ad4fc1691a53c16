/*
 * Offers the model's computer tool as calls: its definition, the sizes of screen and picture, and
 * the carrying out of an action. One executor, held in a Lazy, serves them. The actions and their
 * parameters are not declared here but described by the executor's own code, which the help
 * prints.
 */
#include "tavrel/pc/halvery/halvery.h"

#include <fmt/format.h>

#include "tavrel/host/components.h"

namespace tavrel::host {
namespace {

// Printed before the list of actions, so it ends without a line break and covers just what holds
// for each of them.
constexpr std::string_view ACTIONS_INTRO =
    "The actions of execute_action, as action=NAME PARAMETER=VALUE ..., with a point given as\n"
    "coordinate:='[x, y]' in the pixels of the screenshot, whose size get_display_info gives.\n"
    "A missing parameter takes the value after its '='; any other parameter is passed over,\n"
    "unless it is a slip for one that the action takes, as scroll_directon is.";

}  // namespace

Component halvery_calls(const EventSink& /*events*/) {
  Component calls{.name = "halvery", .summary = "Takes screenshots, and points, clicks and types."};
  const Lazy<halvery::HalveryExecutor> executor;

  calls.add("get_tool_definition", "Gives the computer tool's definition for the provider.", {},
            [=] { return executor->get_tool_definition(); });
  calls.add("get_display_info", "Gives the size of the screen, and of the model's picture of it.",
            {}, [=] { return executor->get_display_info(); });
  // The reference is to the operation stored in `calls`, so the settings made below apply to the
  // one that will be run.
  Operation& execute = calls.add(
      "execute_action",
      "Carries out an action of the model's computer tool, one of those below, with its "
      "parameters beside action. A screenshot also saves the picture and names the file. A point "
      "off the screen is taken to the nearest pixel at its edge, which the answer names. type "
      "pastes through the clipboard and then gives it back what it held, or nothing if it held "
      "nothing; where it holds more than plain text, such as an image, or the window does not ask "
      "for the paste within 3 seconds, the text is typed key by key instead.",
      {"action"}, [=](std::string action, AllArguments params) {
        // Must come before the next line, which moves both the action and its parameters away.
        halvery::refuse_slips_in(action, params.record);  // Wrong usage, before anything is done.
        return executor->execute_action(std::move(action), std::move(params.record));
      });
  // The parameters differ from action to action, so they cannot be named as fields; they arrive
  // together in AllArguments.
  execute.takes_any_arguments = true;
  // An action that goes wrong is answered with a record of type "error", which is made to count as
  // a failed call here.
  execute.fails_when = [](const Json& result) { return member(result, "type") == "error"; };
  calls.more_help = [] {
    return fmt::format("{}{}", ACTIONS_INTRO, actions_help(halvery::describe_actions(), "  "));
  };
  return calls;
}

}  // namespace tavrel::host
