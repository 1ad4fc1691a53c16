/// The handlers of the computer tool's sixteen actions.
///
/// A handler returns an error result for a missing parameter, and throws for any other failure.
#pragma once

#include <optional>
#include <string>

#include "tavrel/base/arguments.h"
#include "tavrel/pc/halvery/action_result.h"
#include "tavrel/pc/halvery/screen_geometry.h"
#include "tavrel/platform/native/machine.h"

namespace tavrel::halvery {

/// One call of the tool, and what it works on.
struct ActionCall {
  std::string_view action;
  Arguments params;
  const native::Machine& machine;
  ScreenGeometry geometry;
  std::optional<std::string>& last_screenshot_path;
};

namespace actions {

Async<ActionResult> screenshot(const ActionCall& call);

Async<ActionResult> left_click(const ActionCall& call);
Async<ActionResult> right_click(const ActionCall& call);
Async<ActionResult> middle_click(const ActionCall& call);
Async<ActionResult> double_click(const ActionCall& call);
Async<ActionResult> triple_click(const ActionCall& call);
Async<ActionResult> mouse_move(const ActionCall& call);
Async<ActionResult> left_click_drag(const ActionCall& call);
Async<ActionResult> left_mouse_down(const ActionCall& call);
Async<ActionResult> left_mouse_up(const ActionCall& call);
Async<ActionResult> cursor_position(const ActionCall& call);
Async<ActionResult> scroll(const ActionCall& call);

Async<ActionResult> type(const ActionCall& call);
Async<ActionResult> key(const ActionCall& call);
Async<ActionResult> hold_key(const ActionCall& call);
Async<ActionResult> wait(const ActionCall& call);

}  // namespace actions
}  // namespace tavrel::halvery
