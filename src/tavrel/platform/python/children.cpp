#include "tavrel/platform/python/children.h"

#include <pybind11/eval.h>
#include <sys/types.h>

#include <system_error>

#include "tavrel/base/log.h"
#include "tavrel/platform/process/keeper.h"
#include "tavrel/platform/python/values.h"

namespace tavrel::python {
namespace {

constexpr Logger LOG{"tavrel.python"};

constexpr const char* KEEP_CHILDREN = R"py(
import os, signal, subprocess

def keeping_children(start):
    def __init__(self, *args, **kwargs):
        chosen = kwargs.get("start_new_session") or kwargs.get("process_group") is not None
        if not chosen:
            kwargs["start_new_session"] = True
        start(self, *args, **kwargs)
        if not chosen:
            error = keep_group(self.pid)
            if error:
                os.killpg(self.pid, signal.SIGKILL)
                self.wait()
                raise OSError(error, os.strerror(error) + ": the keeper of process groups")
    __init__.__wrapped__ = start
    return __init__

subprocess.Popen.__init__ = keeping_children(subprocess.Popen.__init__)
)py";

}  // namespace

void keep_children() {
  static bool kept = false;
  if (kept) return;
  try {
    const KeeperLease started;  // Now, so that a child's registration comes as soon as it can.
  } catch (const std::system_error& error) {
    LOG.warning("No child can be started for now: {}", error.what());  // Each will say so too.
  }
  const py::dict scope;
  scope["__builtins__"] = py::module_::import("builtins");
  // The error number when the group could not be kept, or 0.
  scope["keep_group"] = py::cpp_function([](pid_t group) { return keep_group(group); });
  py::exec(KEEP_CHILDREN, scope);
  kept = true;
}

}  // namespace tavrel::python
