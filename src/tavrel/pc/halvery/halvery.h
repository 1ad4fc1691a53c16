/// Carries out the actions of the provider's screenshot-based computer tool on the local desktop.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tavrel/base/json.h"
#include "tavrel/pc/halvery/action_result.h"
#include "tavrel/pc/halvery/screen_geometry.h"
#include "tavrel/platform/native/machine.h"

namespace tavrel::halvery {

/// Each action of the computer tool, from the table that `HalveryExecutor::execute_action`
/// dispatches on: its `name`, and its `parameters`, each with its `name`, its `kind` in words, its
/// `default` unless the action cannot do without it, and a `note` where it needs one.
Json describe_actions();

/// Refuses, with an `UnknownKey`, a member of `params` that names no parameter of the action but is
/// a slip of the hand for one, as `scroll_directon` is; any other member is the model's own and is
/// passed over. Nothing is refused for an action that the table lacks.
void refuse_slips_in(std::string_view action, const Json& params);

struct DisplayInfo {
  ScreenGeometry geometry;
  std::optional<std::string> last_screenshot;

  [[nodiscard]] Json to_dict() const;
};

/// The first operation measures the screen, once for the life of the executor. There is one
/// pointer and one keyboard, so await each action before starting the next.
class HalveryExecutor {
 public:
  /// `display_number` only goes into the tool definition. Touches nothing yet.
  explicit HalveryExecutor(std::optional<int> display_number = std::nullopt,
                           const native::Machine& machine = {})
      : _display_number(display_number), _machine(machine) {}

  /// The computer tool's entry in the `tools` of a request to the provider.
  Async<Json> get_tool_definition();

  Async<DisplayInfo> get_display_info();

  /// `params` is the model's input; members that the action does not take are ignored unless they
  /// are slips (see `refuse_slips_in`). Every failure comes back as an error result.
  Async<ActionResult> execute_action(std::string action, Json params = Json::object());

 private:
  Async<ScreenGeometry> _ensure_initialized();

  std::optional<int> _display_number;
  native::Machine _machine;
  std::optional<ScreenGeometry> _geometry;
  std::optional<std::string> _last_screenshot_path;
};

}  // namespace tavrel::halvery
