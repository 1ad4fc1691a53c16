/// What was in front of the user at one moment.
#pragma once

#include <cstdint>
#include <string>

#include "tavrel/base/json.h"
#include "tavrel/base/time.h"

namespace tavrel::context {

struct ContextState {
  std::string active_window_title;
  std::string active_app_name;
  std::int64_t active_window_pid = 0;
  std::string active_app_category;
  std::string active_browser_tab;
  std::string active_document;
  int screen_width = 0;
  int screen_height = 0;
  int mouse_x = 0;
  int mouse_y = 0;
  WallTime captured_at{};
  Seconds age{};  ///< As of the last time that the engine handed it out.
  bool is_stale = false;

  [[nodiscard]] Json to_dict() const;

  /// One line for the model to read.
  [[nodiscard]] std::string summary() const;
};

}  // namespace tavrel::context
