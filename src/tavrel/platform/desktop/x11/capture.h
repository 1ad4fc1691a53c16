/// Reads the pixels of an X screen.
#pragma once

#include "tavrel/platform/desktop/image.h"
#include "tavrel/platform/desktop/x11/connection.h"

namespace tavrel::desktop::x11 {

/// Throws `DisplayError` when the server refuses, as XWayland does, or the screen has shrunk.
Image capture(Connection& connection, Size screen);

}  // namespace tavrel::desktop::x11
