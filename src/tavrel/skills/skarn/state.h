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

/// Reads the file anew, sets the one key and replaces the file, holding the store's lock, so that
/// the keys that other processes save meanwhile are kept. A value that JSON cannot hold is saved as
/// its text. A damaged file is first copied aside.
void save_state(const fs::path& file, const std::string& key, const pybind11::object& value);

/// Removes the file, if there is one, once no other process is saving into it.
void clear_state(const fs::path& file);

}  // namespace tavrel::skarn
