/// A skill's own keys and values, kept from run to run in one JSON file.
///
/// Python's own `json` reads and writes it, so that whatever a script saves, such as an integer of
/// any size, comes back unchanged. Call these under a `Gil`.
#pragma once

#include <pybind11/pytypes.h>

#include <string>

#include "tavrel/base/paths.h"

namespace tavrel::skarn {

/// Empty when the file is missing or damaged.
pybind11::dict load_full_state(const fs::path& file);

/// A value that JSON cannot hold is saved as its text. A damaged file is first copied aside.
void save_state(const fs::path& file, const std::string& key, const pybind11::object& value);

}  // namespace tavrel::skarn
