/// The texts and records that several of Lumivet's operations share.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "tavrel/base/json.h"
#include "tavrel/base/text.h"
#include "tavrel/pc/lumivet/lumivet.h"

namespace tavrel::lumivet {

inline constexpr std::string_view NO_BROWSER = "Browser not available";
inline constexpr std::string_view NO_DISPLAY =
    "No display: the browser opens a window, so DISPLAY must name a running X server (Xvfb will "
    "do)";
inline constexpr std::string_view NO_ACTIVE_TAB = "No active tab";

inline Json unresolved(int ref) { return failure(fmt::format("Could not resolve ref [{}].", ref)); }

/// How long an action may wait for `element`, given a caller's time-out. The driver would read 0
/// as no limit at all; here 0 or less asks for one look: the element must be shown now, and the
/// action then has the usual time.
Async<Milliseconds> patience_for(browser::Locator element, Milliseconds timeout);

/// A typed text as a record repeats it.
inline std::string echo(std::string_view text) { return abbreviate(text, 50); }

}  // namespace tavrel::lumivet
