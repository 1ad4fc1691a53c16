#include <fmt/format.h>

#include "tavrel/pc/halvery/actions.h"
#include "tavrel/platform/desktop/input.h"

namespace tavrel::halvery::actions {
namespace {

using desktop::Button;
using desktop::Point;
using desktop::Wheel;

constexpr Seconds APPROACH_TIME = 100ms;
constexpr Seconds MOVE_TIME = 300ms;
constexpr Seconds DRAG_TIME = 500ms;

/// The parameter in screen pixels; nothing unless it is a list of two. Throws `TypeError` when it
/// is neither a list nor null, or the two are not numbers.
std::optional<Point> screen_point(const ActionCall& call, std::string_view name) {
  const Json point = call.get<Json>(name);
  if (point.is_null() || require_array(point, name).size() != 2) return std::nullopt;
  return call.geometry.to_screen_coords(
      {read_as<int>(point[0], "api_x"), read_as<int>(point[1], "api_y")});
}

ActionResult missing_point(const ActionCall& call, std::string_view name) {
  return ActionResult::error(fmt::format("{} requires {} [x, y]", call.action, name));
}

std::string point_text(Point point) { return fmt::format("({}, {})", point.x, point.y); }

Async<> glide(const ActionCall& call, Point to, Seconds duration) {
  return desktop::glide(call.machine.desktop, to, duration, call.machine.clock);
}

/// For the actions that happen wherever the pointer is unless they are given a point.
Async<> approach_if_asked(const ActionCall& call) {
  if (const auto point = screen_point(call, "coordinate")) {
    co_await glide(call, *point, APPROACH_TIME);
  }
}

Async<ActionResult> click(const ActionCall& call, std::string_view verb, Button button,
                          int clicks) {
  const auto point = screen_point(call, "coordinate");
  if (!point) co_return missing_point(call, "coordinate");
  desktop::click(call.machine.desktop, *point, button, clicks);
  co_return ActionResult::text(fmt::format("{} at {}", verb, point_text(*point)));
}

}  // namespace

Async<ActionResult> left_click(const ActionCall& call) {
  return click(call, "Clicked", Button::LEFT, 1);
}

Async<ActionResult> right_click(const ActionCall& call) {
  return click(call, "Right-clicked", Button::RIGHT, 1);
}

Async<ActionResult> middle_click(const ActionCall& call) {
  return click(call, "Middle-clicked", Button::MIDDLE, 1);
}

Async<ActionResult> double_click(const ActionCall& call) {
  return click(call, "Double-clicked", Button::LEFT, 2);
}

Async<ActionResult> triple_click(const ActionCall& call) {
  return click(call, "Triple-clicked", Button::LEFT, 3);
}

Async<ActionResult> mouse_move(const ActionCall& call) {
  const auto point = screen_point(call, "coordinate");
  if (!point) co_return missing_point(call, "coordinate");
  co_await glide(call, *point, MOVE_TIME);
  co_return ActionResult::text("Moved cursor to " + point_text(*point));
}

Async<ActionResult> left_click_drag(const ActionCall& call) {
  const auto start = screen_point(call, "start_coordinate");
  const auto end = screen_point(call, "coordinate");
  if (!start) co_return missing_point(call, "start_coordinate");
  if (!end) co_return missing_point(call, "coordinate");
  co_await glide(call, *start, APPROACH_TIME);
  co_await desktop::drag(call.machine.desktop, *end, DRAG_TIME, call.machine.clock);
  co_return ActionResult::text(
      fmt::format("Dragged from {} to {}", point_text(*start), point_text(*end)));
}

Async<ActionResult> left_mouse_down(const ActionCall& call) {
  co_await approach_if_asked(call);
  call.machine.desktop.button_down(Button::LEFT);
  co_return ActionResult::text("Left mouse button down");
}

Async<ActionResult> left_mouse_up(const ActionCall& call) {
  call.machine.desktop.button_up(Button::LEFT);
  co_return ActionResult::text("Left mouse button up");
}

Async<ActionResult> cursor_position(const ActionCall& call) {
  const Point position = call.geometry.to_api_coords(call.machine.desktop.pointer_position());
  co_return ActionResult::text("Cursor position: " + point_text(position));
}

Async<ActionResult> scroll(const ActionCall& call) {
  const auto direction = call.get<std::string>("scroll_direction");
  const auto amount = call.get<std::int64_t>("scroll_amount");
  desktop::require_scroll_steps(amount);
  co_await approach_if_asked(call);
  // Any other text, "Up" too, scrolls down; the result repeats it as it was given.
  const Wheel wheel = enum_lookup<Wheel>(direction).value_or(Wheel::DOWN);
  const std::int64_t steps = wheel == Wheel::UP || wheel == Wheel::RIGHT ? amount : -amount;
  const auto turn =
      wheel == Wheel::LEFT || wheel == Wheel::RIGHT ? desktop::hscroll : desktop::scroll;
  co_await turn(call.machine.desktop, steps);
  co_return ActionResult::text(fmt::format("Scrolled {} by {}", direction, amount));
}

}  // namespace tavrel::halvery::actions
