#include "tavrel/skills/skarn/state.h"

#include <pybind11/pybind11.h>

#include <optional>

#include "tavrel/base/files.h"
#include "tavrel/base/shared_file.h"

namespace tavrel::skarn {
namespace {

namespace py = pybind11;
using namespace py::literals;

/// The state kept in a file, nothing when it holds no JSON object, and the file it was read from.
struct Saved {
  std::optional<py::dict> state;
  Original original;
};

/// The JSON object in `text`; nothing when it holds none, as a damaged file does.
std::optional<py::dict> state_in(const std::string& text) {
  try {
    const py::object state = py::module_::import("json").attr("loads")(text);
    if (py::isinstance<py::dict>(state)) return py::dict(state);
    return std::nullopt;
  } catch (const py::error_already_set&) {
    return std::nullopt;
  }
}

/// Throws when something lies at `file` that cannot be read.
Saved read_saved(const fs::path& file) {
  const std::optional<FileRead> read = read_if_there(file);
  if (!read) return {.state = std::nullopt, .original = Original::none()};
  return {.state = state_in(read->bytes), .original = read->original()};
}

}  // namespace

py::dict load_full_state(const fs::path& file) {
  try {
    return read_saved(file).state.value_or(py::dict());
  } catch (const std::exception&) {
    return {};
  }
}

void save_state(const fs::path& file, const std::string& key, const py::object& value) {
  // Other runs of the skill, in this process or others, may be saving keys of their own meanwhile.
  const StoreLock lock(file);
  const Saved saved = read_saved(file);
  const py::dict state = saved.state.value_or(py::dict());
  state[py::str(key)] = value;
  const py::object text = py::module_::import("json").attr("dumps")(
      state, "indent"_a = 2, "default"_a = py::type::of(py::str()));

  if (!saved.state && !saved.original.is_none()) set_aside(file);
  // Whoever saved the file by hand meanwhile, without the lock, keeps what was saved.
  replace_file(file, text.cast<std::string>(), saved.original);
}

void clear_state(const fs::path& file) {
  if (!fs::exists(file)) return;  // Then nothing, not even the lock, is made.
  const StoreLock lock(file);
  fs::remove(file);
}

}  // namespace tavrel::skarn
