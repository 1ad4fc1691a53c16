/// The AppleScript programs through which System Events reads and operates a window.
#pragma once

#include <string>
#include <string_view>

#include "tavrel/pc/orvane/backend.h"

namespace tavrel::orvane {

inline constexpr const char* FRONTMOST_APP_SCRIPT =
    R"(tell application "System Events" to get name of first process whose frontmost is true)";

/// Returns one line per window: "<process>|<window>".
std::string list_windows_script();

/// Returns the name of the front window of `app`, or the empty text when it has none.
std::string window_name_script(std::string_view app);

/// Brings `app` to the front. Returns a "Window:" line, and for each element of its front window
/// "<role>|<title>|<description>|<value>|<enabled>".
std::string dump_script(std::string_view app);

/// Adds what `dump_script` returned to `listing`.
void parse_dump(std::string_view dump, const std::string& app, Listing& listing);

/// These act on the first element with the entry's name. They return "clicked" and "typed", or
/// else "not_found", or "error:" and a message.
std::string click_script(const DesktopRefEntry& entry, Clicks clicks);
std::string type_script(const DesktopRefEntry& entry, const Typing& typing);

}  // namespace tavrel::orvane
