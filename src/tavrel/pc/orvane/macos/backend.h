/// macOS: everything through System Events, which needs the accessibility permission.
#pragma once

#include <memory>

#include "tavrel/pc/orvane/backend.h"
#include "tavrel/platform/process/runner.h"

namespace tavrel::orvane {

/// `runner` must outlive the backend.
std::unique_ptr<Backend> make_macos_backend(ProcessRunner& runner);

}  // namespace tavrel::orvane
