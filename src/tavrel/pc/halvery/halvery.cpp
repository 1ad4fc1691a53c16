#include "tavrel/pc/halvery/halvery.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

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
  std::vector<Parameter> parameters;
};

/// A point that the action cannot do without.
Parameter point(std::string_view name, std::string note = {}) {
  return {
      .name = name, .kind = "[x, y]", .fallback = nullptr, .needed = true, .note = std::move(note)};
}

/// A point to go to first; without one, the action happens wherever the pointer is.
Parameter point_if_any() {
  return {.name = "coordinate",
          .kind = "[x, y] or null",
          .fallback = nullptr,
          .note = "null: where the pointer is"};
}

Parameter text(std::string note = {}) {
  return {.name = "text", .kind = "text", .fallback = "", .needed = true, .note = std::move(note)};
}

Parameter duration(double fallback, Seconds longest) {
  return {.name = "duration",
          .kind = "seconds",
          .fallback = fallback,
          .note = float_text(longest.count()) + " at most"};
}

/// Every action, with the parameters that its handler reads: `execute_action` dispatches on this
/// table, and the help lists it.
const std::vector<Action>& all_actions() {
  static const std::vector<Action> ACTIONS = {
      {"screenshot", actions::screenshot, {}},
      {"left_click", actions::left_click, {point("coordinate")}},
      {"right_click", actions::right_click, {point("coordinate")}},
      {"middle_click", actions::middle_click, {point("coordinate")}},
      {"double_click", actions::double_click, {point("coordinate")}},
      {"triple_click", actions::triple_click, {point("coordinate")}},
      {"mouse_move", actions::mouse_move, {point("coordinate")}},
      {"left_click_drag",
       actions::left_click_drag,
       {point("start_coordinate", "where the drag begins"), point("coordinate", "where it ends")}},
      {"left_mouse_down", actions::left_mouse_down, {point_if_any()}},
      {"left_mouse_up", actions::left_mouse_up, {}},
      {"cursor_position", actions::cursor_position, {}},
      {"type", actions::type, {text()}},
      {"key", actions::key, {text("a key or keys joined by +: Return or ctrl+s")}},
      // The provider's model names the scroll parameters as below; the plain names are taken too.
      {"scroll",
       actions::scroll,
       {point_if_any(),
        {.name = "scroll_direction",
         .kind = "text",
         .fallback = "down",
         .note = "up/down/left/right; also read as direction",
         .alias = "direction"},
        {.name = "scroll_amount",
         .kind = "integer",
         .fallback = 3,
         .note = "steps of the wheel; also read as amount",
         .alias = "amount"}}},
      {"wait", actions::wait, {duration(1.0, LONGEST_WAIT)}},
      {"hold_key", actions::hold_key, {text("the key"), duration(0.5, LONGEST_HOLD)}},
  };
  return ACTIONS;
}

ScreenGeometry geometry_or_default(desktop::Size screen) {
  try {
    return ScreenGeometry(screen);
  } catch (const ValueError& error) {
    LOG.warning("Could not detect screen size: {}. Using defaults.", error.what());
    return ScreenGeometry(DEFAULT_SCREEN);
  }
}

}  // namespace

Json Parameter::describe() const {
  Json described = {{"name", name}, {"kind", kind}};
  if (!needed) described["default"] = fallback;
  if (!note.empty()) described["note"] = note;
  return described;
}

const Parameter& ActionCall::_parameter(std::string_view name) const {
  const auto found = std::ranges::find(parameters, name, &Parameter::name);
  if (found == parameters.end()) {
    throw std::logic_error(fmt::format("The action {} has no parameter {}", action, name));
  }
  return *found;
}

Json describe_actions() {
  Json described = Json::array();
  for (const Action& action : all_actions()) {
    Json parameters = Json::array();
    for (const Parameter& parameter : action.parameters) parameters.push_back(parameter.describe());
    described.push_back({{"name", action.name}, {"parameters", std::move(parameters)}});
  }
  return described;
}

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

void refuse_slips_in(std::string_view action, const Json& params) {
  const std::vector<Action>& table = all_actions();
  const auto found = std::ranges::find(table, action, &Action::name);
  if (found == table.end() || !params.is_object()) return;
  // Only nearness counts: a handler that lacks a parameter answers that in its own words.
  std::vector<KnownKey> known = {{.key = "action"}};
  std::vector<std::string_view> names;
  for (const Parameter& parameter : found->parameters) {
    known.push_back({.key = parameter.name});
    names.push_back(parameter.name);
    if (!parameter.alias.empty()) known.push_back({.key = parameter.alias});
  }
  const std::string takes = names.empty()
                                ? fmt::format("{} takes no parameters", action)
                                : fmt::format("{} takes {}", action, fmt::join(names, ", "));
  refuse_slips(params, "", known, takes);
}

Async<ActionResult> HalveryExecutor::execute_action(std::string action, Json params) {
  const ScreenGeometry geometry = co_await _ensure_initialized();
  const std::vector<Action>& table = all_actions();
  const auto found = std::ranges::find(table, action, &Action::name);
  if (found == table.end()) {
    co_return ActionResult::error(
        with_valid_names("Unknown action: " + action, action, table, &Action::name));
  }
  co_await yield_now();  // A caller that is already cancelled sends no input.
  try {
    refuse_slips_in(action, params);
    co_return co_await found->handler(
        {action, Arguments(params), found->parameters, _machine, geometry, _last_screenshot_path});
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
