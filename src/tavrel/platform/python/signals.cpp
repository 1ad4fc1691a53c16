#include "tavrel/platform/python/signals.h"

#include <Python.h>

#include <array>
#include <csignal>
#include <stdexcept>
#include <utility>

#include "tavrel/platform/python/values.h"

namespace tavrel::python {
namespace {

constexpr std::array<std::pair<int, const char*>, 3> HOSTS_OWN{
    {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}};

/// What `_signal.signal` did before it was guarded. Only C holds it: Python code finds nothing to
/// unwrap, no closure, no default and no global that leads to it.
_PyCFunctionFast set_handler = nullptr;

/// `_signal.signal(signalnum, handler)`, refusing the host's own signals.
PyObject* keeping_host_signals(PyObject* module, PyObject* const* arguments, Py_ssize_t count) {
  if (count != 2) return set_handler(module, arguments, count);  // Which says what it takes.
  // Read once and handed on as read, so that an object whose `__index__` changes its answer
  // cannot pass the test as one signal and be set as another.
  const long number = PyLong_AsLong(arguments[0]);
  if (number == -1 && PyErr_Occurred() != nullptr) return nullptr;
  for (const auto& [owned, name] : HOSTS_OWN) {
    if (number == owned) {
      PyErr_Format(PyExc_ValueError,
                   "%s is the host's own: a skill cannot change how it is handled", name);
      return nullptr;
    }
  }
  const py::object signal = py::reinterpret_steal<py::object>(PyLong_FromLong(number));
  if (!signal) return nullptr;
  const std::array<PyObject*, 2> passed = {signal.ptr(), arguments[1]};
  return set_handler(module, passed.data(), count);
}

}  // namespace

void keep_host_signals() {
  if (set_handler != nullptr) return;
  const py::object signal = py::module_::import("_signal").attr("signal");
  // The method's entry in the module's table, which every instance of the module shares, even one
  // made afresh after `del sys.modules["_signal"]`: guarding it guards them all.
  PyMethodDef* const method =
      PyCFunction_Check(signal.ptr()) != 0
          ? reinterpret_cast<PyCFunctionObject*>(signal.ptr())->m_ml  // NOLINT: CPython's layout.
          : nullptr;
  if (method == nullptr || method->ml_flags != METH_FASTCALL) {
    throw std::logic_error("_signal.signal is not the C function that this build knows");
  }
  // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): CPython keeps every kind of C
  // function under one pointer type, and its flags say which kind it is.
  set_handler = reinterpret_cast<_PyCFunctionFast>(reinterpret_cast<void*>(method->ml_meth));
  method->ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(keeping_host_signals));
  // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
}

}  // namespace tavrel::python
