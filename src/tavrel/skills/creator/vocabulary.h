/// The words that a simple skill may use.
#pragma once

#include <array>
#include <string_view>

namespace tavrel::creator {

struct Vocabulary {
  /// The operations of the core's desktop tool.
  static constexpr auto VALID_OPERATIONS = std::to_array<std::string_view>(
      {"open_app",           "close_app",         "open_url",          "open_file",
       "open_folder",        "run_command",       "list_processes",    "kill_process",
       "get_clipboard",      "set_clipboard",     "send_notification", "list_apps",
       "system_info",        "active_window",     "navigate",          "browser_click",
       "browser_type",       "browser_press",     "fill_form",         "select_option",
       "browser_hover",      "browser_scroll",    "get_page",          "get_elements",
       "browser_screenshot", "new_tab",           "close_tab",         "switch_tab",
       "list_tabs",          "evaluate_js",       "wait_for_text",     "mouse_click",
       "mouse_move",         "mouse_scroll",      "keyboard_type",     "keyboard_press",
       "keyboard_hotkey",    "keyboard_shortcut", "screenshot",        "read_screen",
       "find_text_on_screen"});

  /// In alphabetical order, as messages list them.
  static constexpr auto VALID_CATEGORIES = std::to_array<std::string_view>(
      {"browser", "calendar",  "communication", "custom",       "development", "education",
       "email",   "files",     "finance",       "food",         "gaming",      "health",
       "media",   "messaging", "music",         "productivity", "shopping",    "social",
       "system",  "travel",    "utility"});
};

}  // namespace tavrel::creator
