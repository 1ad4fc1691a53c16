#include "tavrel/pc/halvery/halvery.h"

#include <algorithm>
#include <array>

#include "tavrel/base/arguments.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/log.h"
#include "tavrel/base/numbers.h"
#include "tavrel/pc/halvery/actions.h"

namespace tavrel::halvery {
namespace {

constexpr Logger LOG{"tavrel.pc.halvery"};

struct Action {
  std::string_view name;
  Async<ActionResult> (*handler)(const ActionCall&);
};

constexpr auto ACTIONS = std::to_array<Action>({
    {"screenshot", actions::screenshot},
    {"left_click", actions::left_click},
    {"right_click", actions::right_click},
    {"middle_click", actions::middle_click},
    {"double_click", actions::double_click},
    {"triple_click", actions::triple_click},
    {"mouse_move", actions::mouse_move},
    {"left_click_drag", actions::left_click_drag},
    {"left_mouse_down", actions::left_mouse_down},
    {"left_mouse_up", actions::left_mouse_up},
    {"cursor_position", actions::cursor_position},
    {"type", actions::type},
    {"key", actions::key},
    {"scroll", actions::scroll},
    {"wait", actions::wait},
    {"hold_key", actions::hold_key},
});

ScreenGeometry geometry_or_default(desktop::Size screen) {
  try {
    return ScreenGeometry(screen);
  } catch (const ValueError& error) {
    LOG.warning("Could not detect screen size: {}. Using defaults.", error.what());
    return ScreenGeometry(DEFAULT_SCREEN);
  }
}

}  // namespace

Json DisplayInfo::to_dict() const {
  return {{"screen_width", geometry.screen().width},
          {"screen_height", geometry.screen().height},
          {"api_width", geometry.api().width},
          {"api_height", geometry.api().height},
          {"scale_factor", round_to(geometry.scale_factor(), 3)},
          {"last_screenshot", last_screenshot}};
}

Async<Json> HalveryExecutor::get_tool_definition() {
  const desktop::Size api = (co_await _ensure_initialized()).api();
  Json definition = {{"type", "computer_20250124"},
                     {"name", "computer"},
                     {"display_width_px", api.width},
                     {"display_height_px", api.height}};
  if (_display_number) definition["display_number"] = *_display_number;
  co_return definition;
}

Async<DisplayInfo> HalveryExecutor::get_display_info() {
  co_return DisplayInfo{co_await _ensure_initialized(), _last_screenshot_path};
}

Async<ActionResult> HalveryExecutor::execute_action(std::string action, Json params) {
  const ScreenGeometry geometry = co_await _ensure_initialized();
  const auto* const found = std::ranges::find(ACTIONS, action, &Action::name);
  if (found == ACTIONS.end()) {
    co_return ActionResult::error(
        with_valid_names("Unknown action: " + action, action, ACTIONS, &Action::name));
  }
  co_await yield_now();  // A caller that is already cancelled sends no input.
  try {
    co_return co_await found->handler(
        {action, Arguments(params), _machine, geometry, _last_screenshot_path});
  } catch (const std::exception& error) {
    std::string message = fmt::format("Action {} failed: {}", action, error_text(error));
    LOG.error("{}", message);
    co_return ActionResult::error(std::move(message));
  }
}

Async<ScreenGeometry> HalveryExecutor::_ensure_initialized() {
  if (!_geometry) {
    const ScreenGeometry geometry = geometry_or_default(co_await detect_screen_size(_machine));
    LOG.info("Screen: {}x{}, API: {}x{}, Scale: {:.3f}", geometry.screen().width,
             geometry.screen().height, geometry.api().width, geometry.api().height,
             geometry.scale_factor());
    _geometry = geometry;
  }
  co_return *_geometry;
}

}  // namespace tavrel::halvery
