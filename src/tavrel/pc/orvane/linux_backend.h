/// Linux: trees through AT-SPI2 and windows through `xdotool`. Its refs can be read, not acted on.
#pragma once

#include <memory>

#include "tavrel/pc/orvane/backend.h"
#include "tavrel/pc/orvane/synthetic_input.h"
#include "tavrel/platform/process/runner.h"

namespace tavrel::orvane {

/// The arguments must outlive the backend.
std::unique_ptr<Backend> make_linux_backend(ProcessRunner& runner, const SyntheticInput& input,
                                            Clock& clock);

}  // namespace tavrel::orvane
