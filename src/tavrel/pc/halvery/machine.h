/// The computer that the executor works on: by default this one.
#pragma once

#include "tavrel/base/async/clock.h"
#include "tavrel/platform/desktop/clipboard.h"
#include "tavrel/platform/desktop/desktop.h"
#include "tavrel/platform/desktop/user32.h"
#include "tavrel/platform/process/operating_system.h"
#include "tavrel/platform/process/runner.h"

namespace tavrel::halvery {

/// Owns nothing; all of it must outlive the executor.
struct Machine {
  OperatingSystem system = THIS_SYSTEM;
  desktop::Desktop& desktop = desktop::system_desktop();
  desktop::Clipboard& clipboard = desktop::system_clipboard();
  ProcessRunner& runner = system_runner();
  Clock& clock = system_clock();
  desktop::User32* user32 = nullptr;  ///< Null where there is no such library.
};

}  // namespace tavrel::halvery
