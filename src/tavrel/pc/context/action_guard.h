/// Goes around each desktop operation, so that input never lands in the wrong application.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tavrel/pc/context/context_engine.h"

namespace tavrel::context {

struct GuardDecision {
  bool proceed = true;
  std::shared_ptr<const ContextState> context;
  std::optional<FocusResult> focus_result;  ///< Present when focusing was tried.
  std::optional<std::string> warning;       ///< Why not to proceed.

  [[nodiscard]] Json to_dict() const;
};

/// Call `check_before_action`, perform the operation only if it says to proceed, and then pass
/// the result through `post_action`.
class ActionGuard {
 public:
  /// The operations that change the desktop. Any other name counts as read-only.
  static constexpr auto WRITE_OPERATIONS =
      std::to_array<std::string_view>({"click", "double_click", "right_click", "drag", "type",
                                       "press", "hotkey", "shortcut", "key_down", "scroll"});
  static constexpr auto READ_OPERATIONS = std::to_array<std::string_view>(
      {"screenshot", "read_screen", "find_text", "find_elements", "get_pixel_color", "find_color",
       "wait_for_text", "wait_for_change", "screen_info", "list_windows", "find_window",
       "active_window", "list_shortcuts", "list_workflows", "list_templates", "get_template"});

  /// `context_engine` must outlive the guard.
  explicit ActionGuard(ContextEngine& context_engine) : _ctx(&context_engine) {}

  /// Before a write operation, brings `target_app` to the front, and refuses if it cannot.
  Async<GuardDecision> check_before_action(std::string operation, Json params,
                                           std::optional<std::string> target_app = {});

  /// Logs the operation and gives `result` back with the context attached.
  Async<Json> post_action(std::string operation, Json params, Json result);

 private:
  ContextEngine* _ctx;
};

}  // namespace tavrel::context
