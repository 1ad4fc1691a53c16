#include "tavrel/platform/python/signals.h"

#include <Python.h>

#include <array>
#include <csignal>
#include <stdexcept>
#include <string>
#include <utility>

#include "tavrel/platform/python/values.h"

namespace tavrel::python {
namespace {

constexpr std::array<std::pair<int, const char*>, 3> HOSTS_OWN{
    {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}};

// What the setters of handlers did before they were guarded, each of the kind that its flags say.
// Only C holds them: Python code finds nothing to unwrap, no closure, no default and no global
// that leads to them.
PyCFunction set_handler = nullptr;       // `_signal.signal`
PyCFunction register_handler = nullptr;  // `faulthandler.register`

/// `function`, under the pointer type of its kind.
template <typename Kind>
Kind as(PyCFunction function) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): CPython keeps every kind of C
  // function under one pointer type.
  return reinterpret_cast<Kind>(reinterpret_cast<void*>(function));
}

/// The signal that `given` names, read once, as a new `int`; or null with the error set, a
/// `ValueError` for one of the host's own. The setter is handed this `int` and not `given`, so that
/// an object whose `__index__` changes its answer cannot pass as one signal and be set as another.
py::object other_signal(py::handle given) {
  const long number = PyLong_AsLong(given.ptr());
  if (number == -1 && PyErr_Occurred() != nullptr) return {};
  for (const auto& [owned, name] : HOSTS_OWN) {
    if (number == owned) {
      PyErr_Format(PyExc_ValueError,
                   "%s is the host's own: a skill cannot change how it is handled", name);
      return {};
    }
  }
  return py::reinterpret_steal<py::object>(PyLong_FromLong(number));
}

/// `_signal.signal(signalnum, handler)`, refusing the host's own signals.
PyObject* keeping_host_signals(PyObject* module, PyObject* const* arguments, Py_ssize_t count) {
  const auto set = as<_PyCFunctionFast>(set_handler);
  if (count != 2) return set(module, arguments, count);  // Which says what it takes.
  const py::object signal = other_signal(arguments[0]);
  if (!signal) return nullptr;
  const std::array<PyObject*, 2> passed = {signal.ptr(), arguments[1]};
  return set(module, passed.data(), count);
}

/// The keywords again, each name that is a `str` as a plain `str`: a subclass's `__eq__` could
/// hide `signum` from the guard's look-up and show it to the setter's.
py::object plain_keywords(PyObject* keywords) {
  auto plain = py::reinterpret_steal<py::object>(PyDict_New());
  if (!plain || keywords == nullptr) return plain;
  Py_ssize_t at = 0;
  PyObject* name = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(keywords, &at, &name, &value) != 0) {
    const auto key = PyUnicode_Check(name) != 0
                         ? py::reinterpret_steal<py::object>(PyUnicode_FromObject(name))
                         : py::reinterpret_borrow<py::object>(name);  // Which the setter refuses.
    if (!key || PyDict_SetItem(plain.ptr(), key.ptr(), value) != 0) return {};
  }
  return plain;
}

/// `faulthandler.register(signum, file=sys.stderr, all_threads=True, chain=False)`, refusing the
/// host's own signals, given by position or by name.
PyObject* registering_other_signals(PyObject* module, PyObject* arguments, PyObject* keywords) {
  const auto register_ = as<PyCFunctionWithKeywords>(register_handler);
  const py::object named = plain_keywords(keywords);
  if (!named) return nullptr;
  const Py_ssize_t count = PyTuple_GET_SIZE(arguments);
  const auto given = py::reinterpret_borrow<py::object>(
      count > 0 ? PyTuple_GET_ITEM(arguments, 0) : PyDict_GetItemString(named.ptr(), "signum"));
  if (!given) return register_(module, arguments, named.ptr());  // Which says what it lacks.
  const py::object signal = other_signal(given);
  if (!signal) return nullptr;
  if (count == 0) {
    if (PyDict_SetItemString(named.ptr(), "signum", signal.ptr()) != 0) return nullptr;
    return register_(module, arguments, named.ptr());
  }
  const auto passed = py::reinterpret_steal<py::object>(PyTuple_New(count));
  if (!passed) return nullptr;
  for (Py_ssize_t at = 0; at < count; ++at) {
    PyObject* const item = at == 0 ? signal.ptr() : PyTuple_GET_ITEM(arguments, at);
    Py_INCREF(item);
    PyTuple_SET_ITEM(passed.ptr(), at, item);
  }
  return register_(module, passed.ptr(), named.ptr());
}

/// A C function that sets how a signal is handled, and its guard.
struct Setter {
  const char* module;
  const char* name;
  int kind;  // The `ml_flags` of the C function that the guard stands in for.
  PyCFunction* held;
  PyCFunction guard;
};

// NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): CPython's layout, and its one pointer
// type for every kind of C function.
const std::array<Setter, 2> SETTERS{{
    {"_signal", "signal", METH_FASTCALL, &set_handler,
     reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(keeping_host_signals))},
    {"faulthandler", "register", METH_VARARGS | METH_KEYWORDS, &register_handler,
     reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(registering_other_signals))},
}};

/// Puts `setter.guard` in place of the C function, in the entry of its module's table of methods,
/// which every instance of the module shares, even one made afresh after `del sys.modules[...]`:
/// guarding it guards them all.
void guard(const Setter& setter) {
  if (*setter.held != nullptr) return;
  const py::object function = py::module_::import(setter.module).attr(setter.name);
  PyMethodDef* const method = PyCFunction_Check(function.ptr()) != 0
                                  ? reinterpret_cast<PyCFunctionObject*>(function.ptr())->m_ml
                                  : nullptr;
  if (method == nullptr || method->ml_flags != setter.kind) {
    throw std::logic_error(std::string(setter.module) + "." + setter.name +
                           " is not the C function that this build knows");
  }
  *setter.held = method->ml_meth;
  method->ml_meth = setter.guard;
}
// NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)

}  // namespace

void keep_host_signals() {
  for (const Setter& setter : SETTERS) guard(setter);
}

}  // namespace tavrel::python
