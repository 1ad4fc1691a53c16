/// The computer that the desktop components work on: by default this one.
#pragma once

#include "tavrel/base/async/clock.h"
#include "tavrel/platform/desktop/clipboard.h"
#include "tavrel/platform/desktop/desktop.h"
#include "tavrel/platform/desktop/user32.h"
#include "tavrel/platform/native/ui_automation.h"
#include "tavrel/platform/process/operating_system.h"
#include "tavrel/platform/process/runner.h"

namespace tavrel::native {

/// Owns nothing; what it refers to must outlive whoever holds it. Each component uses only the
/// parts that it needs.
struct Machine {
  OperatingSystem system = THIS_SYSTEM;
  ProcessRunner& runner = system_runner();
  desktop::Desktop& desktop = desktop::system_desktop();
  desktop::Clipboard& clipboard = desktop::system_clipboard();
  Clock& clock = system_clock();
  desktop::User32* user32 = nullptr;  ///< Null where there is no such library.
  UiaLoader load_uia;
};

}  // namespace tavrel::native
