/// Quilden, the worker program that reads, changes and searches the user's files.
#pragma once

#include <vector>

#include "tavrel/workers/serve.h"

namespace tavrel::quilden {

/// The twelve file actions, with the members that each reads.
///
/// Each operation returns the `result` of its reply and throws what goes wrong, which the serving
/// loop turns into a failure reply. A member of the wrong kind is refused before anything is done.
const std::vector<workers::Action>& actions();

}  // namespace tavrel::quilden
