/// Values as they travel to and from a page's scripts.
#pragma once

#include <string>

#include "tavrel/base/json.h"

namespace tavrel::browser {

/// The parameters of a call that evaluates `script` without an argument.
Json script_params(std::string script);

/// The plain value behind the driver's tagged form. A value that contains itself has null at that
/// place. Throws `BrowserError` for one that is nested too deeply.
Json decode_script_value(const Json& tagged);

}  // namespace tavrel::browser
