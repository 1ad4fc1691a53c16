/// Writing AppleScript safely, and running it with `osascript`.
#pragma once

#include <string>
#include <string_view>

#include "tavrel/platform/process/runner.h"

namespace tavrel::native {

/// `text` as a string literal, quotes included. Every outside text enters a script through this.
std::string applescript_literal(std::string_view text);

Async<ProcessResult> run_applescript(ProcessRunner& runner, std::string script, Seconds timeout);

/// What the script returned. Throws its error text when it ended with an error status.
Async<std::string> ask_applescript(ProcessRunner& runner, std::string script, Seconds timeout);

/// A script that returns the name of the first visible process with a window whose name contains
/// `title`, or the empty text.
std::string find_window_owner_script(std::string_view title);

/// Like `find_window_owner_script`, but it also brings that process to the front.
std::string raise_window_owner_script(std::string_view title);

}  // namespace tavrel::native
