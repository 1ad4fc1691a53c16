#include "tavrel/skills/skarn/state.h"

#include <pybind11/pybind11.h>

#include <optional>

#include "tavrel/base/files.h"
#include "tavrel/base/shared_file.h"

namespace tavrel::skarn {
namespace {

namespace py = pybind11;
using namespace py::literals;

std::optional<py::dict> read_state(const fs::path& file) {
  try {
    const py::object state = py::module_::import("json").attr("loads")(read_bytes(file));
    if (py::isinstance<py::dict>(state)) return py::dict(state);
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

py::dict load_full_state(const fs::path& file) { return read_state(file).value_or(py::dict()); }

void save_state(const fs::path& file, const std::string& key, const py::object& value) {
  // Other runs of the skill, in this process or others, may be saving keys of their own meanwhile.
  const StoreLock lock(file);
  const std::optional<py::dict> saved = read_state(file);
  const py::dict state = saved.value_or(py::dict());
  state[py::str(key)] = value;
  const py::object text = py::module_::import("json").attr("dumps")(
      state, "indent"_a = 2, "default"_a = py::type::of(py::str()));

  if (!saved && fs::exists(file)) set_aside(file);
  replace_file(file, text.cast<std::string>());
}

void clear_state(const fs::path& file) {
  if (!fs::exists(file)) return;  // Then nothing, not even the lock, is made.
  const StoreLock lock(file);
  fs::remove(file);
}

}  // namespace tavrel::skarn
