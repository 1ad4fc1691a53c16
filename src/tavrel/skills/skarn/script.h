/// Loads a skill's script and finds its entry function. Call these under a `Gil`.
#pragma once

#include <pybind11/pytypes.h>

#include <string>
#include <variant>

#include "tavrel/base/paths.h"

namespace tavrel::skarn {

/// Why a file is no skill.
struct Refusal {
  std::string reason;
};

/// Runs the top level of `module`, made for the file at `path`, and gives its `run`. Python's
/// errors are thrown.
std::variant<pybind11::object, Refusal> load_script(pybind11::handle module, const fs::path& path);

/// Writes out the files that the script holds open in its global names; a failure is logged.
/// Python's collector would free them at no set time, and may then drop what they have buffered.
void flush_open_files(pybind11::handle module);

}  // namespace tavrel::skarn
