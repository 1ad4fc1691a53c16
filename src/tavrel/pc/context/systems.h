/// How the window in front is found on macOS and on Windows.
#pragma once

#include <string>
#include <vector>

#include "tavrel/pc/context/probes.h"

namespace tavrel::context {

/// What the program printed, whatever its status; empty when it did not run to its end.
Async<std::string> run_cmd(ProcessRunner& runner, std::vector<std::string> argv);

namespace macos {
/// Through System Events.
Async<ActiveWindowInfo> probe_active_window(ProcessRunner& runner);
}  // namespace macos

namespace windows {
/// Through PowerShell and the foreground window of user32.
Async<ActiveWindowInfo> probe_active_window(ProcessRunner& runner);
}  // namespace windows

}  // namespace tavrel::context
