/// Every component that the `tavrel` program can call.
///
/// Each table lies in `calls/` and defines `Component <name>_calls(const EventSink& events)` for
/// each of its components. The list of them, in this folder's CMakeLists.txt, is the only place
/// that names them all: a new component is a new table and one line there.
#pragma once

#include <vector>

#include "tavrel/host/calls.h"

namespace tavrel::host {

/// In the order of the help text. No component is made before its first call.
std::vector<Component> all_components(const EventSink& events);

}  // namespace tavrel::host
