/// Quilden, the worker program that reads, changes and searches the user's files.
#pragma once

#include <string_view>

#include "tavrel/base/arguments.h"
#include "tavrel/base/json.h"

namespace tavrel::quilden {

/// Runs one of the twelve file actions and returns its reply.
///
/// Each operation returns the `result` of its reply and throws what goes wrong, which the serving
/// loop turns into a failure reply. A member of the wrong kind is refused before anything is done.
Json handle_command(std::string_view action, const Arguments& command);

}  // namespace tavrel::quilden
