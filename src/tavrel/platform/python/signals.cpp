#include "tavrel/platform/python/signals.h"

#include <pybind11/eval.h>

#include "tavrel/platform/python/values.h"

namespace tavrel::python {
namespace {

// `signal.signal` calls `_signal.signal`, which is therefore the one place to guard.
constexpr const char* KEEP_SIGNALS = R"py(
import _signal

def keeping_signals(set_handler):
    owned = {_signal.SIGINT: "SIGINT", _signal.SIGTERM: "SIGTERM", _signal.SIGHUP: "SIGHUP"}
    def signal(signalnum, handler, /):
        try:
            name = owned.get(int(signalnum))
        except (TypeError, ValueError):
            name = None
        if name is not None:
            raise ValueError(f"{name} is the host's own: a skill cannot change how it is handled")
        return set_handler(signalnum, handler)
    signal.__wrapped__ = set_handler
    signal.__doc__ = set_handler.__doc__
    return signal

_signal.signal = keeping_signals(_signal.signal)
)py";

}  // namespace

void keep_host_signals() {
  static bool kept = false;
  if (kept) return;
  const py::dict scope;
  scope["__builtins__"] = py::module_::import("builtins");
  py::exec(KEEP_SIGNALS, scope);
  kept = true;
}

}  // namespace tavrel::python
