/// Loads a skill's script and finds its entry function.
#pragma once

#include <pybind11/pytypes.h>

#include <string>
#include <variant>

namespace tavrel::skarn {

/// Why a file is no skill.
struct Refusal {
  std::string reason;
};

/// Runs the file's top level in a new module, which nothing keeps, and gives its `run`. Python's
/// errors are thrown. Call under a `Gil`.
std::variant<pybind11::object, Refusal> load_script(const std::string& skill_name,
                                                    const std::string& path);

}  // namespace tavrel::skarn
