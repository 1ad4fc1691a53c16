/// The handlers of the computer tool's sixteen actions.
///
/// A handler returns an error result for a missing parameter, and throws for any other failure.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tavrel/base/arguments.h"
#include "tavrel/base/json.h"
#include "tavrel/base/time.h"
#include "tavrel/pc/halvery/action_result.h"
#include "tavrel/pc/halvery/screen_geometry.h"
#include "tavrel/platform/native/machine.h"

namespace tavrel::halvery {

/// A parameter of an action, as its handler reads it and the help shows it.
struct Parameter {
  std::string_view name;
  std::string_view kind;  ///< In words, as the help shows it.
  /// What a missing one stands for. For one that is `needed`, the handler takes it for absent and
  /// answers in its own words.
  Json fallback;
  bool needed = false;
  std::string note = {};
  /// Another name that the parameter is read under, which wins when both are given.
  std::string_view alias = {};

  /// As a record's fields are described: `name`, `kind`, `default` unless it is needed, `note`.
  [[nodiscard]] Json describe() const;
};

/// One call of the tool, and what it works on.
struct ActionCall {
  std::string_view action;
  Arguments params;
  /// Those of the action's row of the table: the only ones that the handler reads.
  std::span<const Parameter> parameters;
  const native::Machine& machine;
  ScreenGeometry geometry;
  std::optional<std::string>& last_screenshot_path;

  /// The parameter `name`, or its fallback when the call lacks it. Throws `TypeError` for a value
  /// of the wrong kind, and `std::logic_error` for a name that the action's row lacks.
  template <typename T>
  [[nodiscard]] T get(std::string_view name) const {
    const Parameter& parameter = _parameter(name);
    const std::string_view key =
        !parameter.alias.empty() && params.has(parameter.alias) ? parameter.alias : name;
    return params.has(key) ? params.get<T>(key) : read_as<T>(parameter.fallback, name);
  }

 private:
  [[nodiscard]] const Parameter& _parameter(std::string_view name) const;
};

/// The longest pause of `wait`, and the longest that `hold_key` keeps a key down.
inline constexpr Seconds LONGEST_WAIT = 10s;
inline constexpr Seconds LONGEST_HOLD = 5s;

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
