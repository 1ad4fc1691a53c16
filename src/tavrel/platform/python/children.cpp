#include "tavrel/platform/python/children.h"

#include <sys/types.h>

#include <csignal>
#include <cstring>
#include <string>
#include <system_error>

#include "tavrel/base/log.h"
#include "tavrel/platform/process/keeper.h"
#include "tavrel/platform/python/values.h"

namespace tavrel::python {
namespace {

constexpr Logger LOG{"tavrel.python"};

/// What `subprocess.Popen.__init__` does once kept: `start`, the one that it replaced, starts the
/// child in a session of its own, whose group is then the keeper's to end, unless the caller chose
/// where the child goes.
void start_kept(const py::object& start, const py::object& self, const py::args& args,
                const py::kwargs& kwargs) {
  const py::object given = kwargs.attr("get");
  const bool chosen = truth_of(given("start_new_session")) || !given("process_group").is_none();
  if (!chosen) kwargs["start_new_session"] = true;
  start(self, *args, **kwargs);
  if (chosen) return;
  const auto group = self.attr("pid").cast<pid_t>();
  if (const int error = keep_group(group); error != 0) {
    ::killpg(group, SIGKILL);
    self.attr("wait")();
    const py::tuple raised =
        py::make_tuple(error, std::string(std::strerror(error)) + ": the keeper of process groups");
    PyErr_SetObject(PyExc_OSError, raised.ptr());
    throw py::error_already_set();
  }
}

}  // namespace

void keep_children() {
  static bool kept = false;
  if (kept) return;
  try {
    const KeeperLease started;  // Now, so that a child's registration comes as soon as it can.
  } catch (const std::system_error& error) {
    LOG.warning("No child can be started for now: {}", error.what());  // Each will say so too.
  }
  const py::object popen = py::module_::import("subprocess").attr("Popen");
  // Held by a function of C++, the original is not reached through the new one: that has no
  // `__wrapped__`, closure, defaults, globals or referents that lead to it.
  popen.attr("__init__") = py::cpp_function(
      [start = py::object(popen.attr("__init__"))](const py::object& self, const py::args& args,
                                                   const py::kwargs& kwargs) {
        start_kept(start, self, args, kwargs);
      },
      // Not named `__init__`, which pybind11 takes for a constructor of its own classes.
      py::is_method(popen), py::name("init_in_kept_group"));
  kept = true;
}

}  // namespace tavrel::python
