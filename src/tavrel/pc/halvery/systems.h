/// What the executor does its own way on macOS and on Windows: take a picture of the screen with a
/// program, and ask for the screen's size.
#pragma once

#include <string>
#include <vector>

#include "tavrel/base/async/async.h"
#include "tavrel/base/files.h"
#include "tavrel/platform/desktop/geometry.h"
#include "tavrel/platform/desktop/user32.h"
#include "tavrel/platform/process/runner.h"

namespace tavrel::halvery {

namespace macos {

/// Writes a picture of the screen to `path`, without a sound.
std::vector<std::string> capture_command(const fs::path& path);

/// The first display's resolution; `DEFAULT_SCREEN` when the report names none.
Async<desktop::Size> screen_size(ProcessRunner& runner);

}  // namespace macos

namespace windows {

/// Writes a picture of the primary screen to `path`.
std::vector<std::string> capture_command(const fs::path& path);

/// In physical pixels, after making the process aware of the scale; `DEFAULT_SCREEN` without
/// `user32`.
desktop::Size screen_size(desktop::User32* user32);

}  // namespace windows

}  // namespace tavrel::halvery
