/// Windows: UI Automation on worker threads, with the pointer and the keyboard as the last resort.
#pragma once

#include <memory>

#include "tavrel/pc/orvane/backend.h"
#include "tavrel/pc/orvane/synthetic_input.h"
#include "tavrel/platform/native/ui_automation.h"

namespace tavrel::orvane {

/// `input` must outlive the backend.
std::unique_ptr<Backend> make_windows_backend(native::UiaLoader load, const SyntheticInput& input);

}  // namespace tavrel::orvane
