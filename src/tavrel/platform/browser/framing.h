/// The driver's wire format: each message is JSON behind its length in four little-endian bytes.
#pragma once

#include <optional>
#include <string>

#include "tavrel/base/json.h"
#include "tavrel/platform/process/streams.h"

namespace tavrel::browser {

std::string frame_message(const Json& message);

/// Nothing at the end of the stream. A page decides how deeply a message is nested, so move it
/// rather than copy it.
Async<std::optional<Json>> read_message(StreamReader& stream);

}  // namespace tavrel::browser
