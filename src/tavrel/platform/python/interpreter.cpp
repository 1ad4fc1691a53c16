#include "tavrel/platform/python/interpreter.h"

#include <Python.h>

#include <csignal>
#include <mutex>
#include <stdexcept>
#include <string>

#include "tavrel/base/scope_exit.h"

#if __has_feature(address_sanitizer)
/// CPython keeps much of what it allocates until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace tavrel::python {
namespace {

constexpr const char* WIND_DOWN = R"py(
import _io, atexit, contextlib, gc, sys, threading

threading._shutdown()
atexit._run_exitfuncs()
if len(sys._current_frames()) > 1:
    for item in gc.get_objects():
        with contextlib.suppress(Exception):
            if issubclass(type(item), _io._IOBase) and item.writable():
                item.flush()
)py";

void check(const PyStatus& status) {
  if (PyStatus_Exception(status) == 0) return;
  throw std::runtime_error(std::string("Cannot start Python: ") +
                           (status.err_msg != nullptr ? status.err_msg : "no reason given"));
}

void preinitialize(Startup startup) {
  PyPreConfig config;
  PyPreConfig_InitPythonConfig(&config);
  config.isolated = startup == Startup::BARE ? 1 : 0;
  config.configure_locale = 0;
  config.utf8_mode = 1;
#if __has_feature(address_sanitizer)
  config.allocator = PYMEM_ALLOCATOR_MALLOC;  // The sanitizer cannot see into Python's own arenas.
#endif
  check(Py_PreInitialize(&config));
}

void initialize(Startup startup) {
  PyConfig config;
  PyConfig_InitPythonConfig(&config);
  const ScopeExit clear([&] { PyConfig_Clear(&config); });
  config.isolated = startup == Startup::BARE ? 1 : 0;
  config.site_import = startup == Startup::BARE ? 0 : 1;
  config.configure_c_stdio = 0;
  config.buffered_stdio = 0;  // What a script prints is not lost if the process is killed.
  // Left alone, Python would take the first `python3` on the search path, and its packages.
  check(PyConfig_SetBytesString(&config, &config.executable, TAVREL_PYTHON_EXECUTABLE));
  check(Py_InitializeFromConfig(&config));
}

/// Python takes SIGINT for itself where it finds the default action; this gives it back.
void restore_default_interrupt() {
  PyObject* signals = PyImport_ImportModule("_signal");
  if (signals != nullptr) {
    Py_XDECREF(PyObject_CallMethod(signals, "signal", "iN", SIGINT,
                                   PyObject_GetAttrString(signals, "SIG_DFL")));
    Py_DECREF(signals);
  }
  PyErr_Clear();
}

int acquire_lock() {
  start();
  return PyGILState_Ensure();
}

}  // namespace

void start(Startup startup) {
  static std::once_flag started;
  std::call_once(started, [startup] {
    const bool interrupt_was_default = PyOS_getsig(SIGINT) == SIG_DFL;
    preinitialize(startup);
    initialize(startup);
    if (interrupt_was_default) restore_default_interrupt();
    PyEval_SaveThread();
  });
}

bool is_started() { return Py_IsInitialized() != 0; }

void finish() {
  if (!is_started()) return;
  PyGILState_Ensure();
  Py_FinalizeEx();
}

void finish_with_bindings() {
  if (!is_started()) return;
  PyGILState_Ensure();  // Never given back, which halts the other threads.
  PyRun_SimpleString(WIND_DOWN);
  PyThreadState* first = PyInterpreterState_ThreadHead(PyInterpreterState_Get());
  if (PyThreadState_Next(first) == nullptr) Py_FinalizeEx();
}

Gil::Gil() : _state_before(acquire_lock()) {}

Gil::~Gil() { PyGILState_Release(static_cast<PyGILState_STATE>(_state_before)); }

}  // namespace tavrel::python
