#include "tavrel/platform/python/values.h"

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "tavrel/base/numbers.h"
#include "tavrel/base/unicode.h"

namespace tavrel::python {
namespace {

/// Leaves room for the records that a value is wrapped in on its way to the caller.
constexpr std::size_t MAX_VALUE_DEPTH = MAX_JSON_DEPTH - 12;

/// Owns the new reference that a call of the C API gave, or throws the error that it set.
template <typename Object = py::object>
Object checked(PyObject* reference) {
  if (reference == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<Object>(reference);
}

Json convert(py::handle value, std::size_t depth);

/// The UTF-8 of `value`, or of `str(value)`. `with_surrogates` encodes a `str` that holds a lone
/// surrogate, which UTF-8 cannot carry.
std::string utf8_or(py::handle value, std::string (*with_surrogates)(py::handle)) {
  if (!py::isinstance<py::str>(value)) {
    return utf8_or(checked(PyObject_Str(value.ptr())), with_surrogates);
  }
  Py_ssize_t size = 0;
  if (const char* bytes = PyUnicode_AsUTF8AndSize(value.ptr(), &size)) {
    return {bytes, static_cast<std::size_t>(size)};
  }
  PyErr_Clear();
  return with_surrogates(value);
}

Json convert_integer(py::handle value) {
  int overflow = 0;
  const std::int64_t small = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (overflow == 0) return small;
  const std::uint64_t large = PyLong_AsUnsignedLongLong(value.ptr());
  if (PyErr_Occurred() == nullptr) return large;
  PyErr_Clear();
  // `str` refuses an integer of more than a few thousand digits.
  return text_of(py::module_::import("decimal").attr("Decimal")(value));
}

Json convert_float(py::handle value) {
  const double number = PyFloat_AsDouble(value.ptr());
  return std::isfinite(number) ? Json(number) : Json(float_text(number));
}

// Containers are copied first, since an item's `__str__` may change them.

Json convert_sequence(py::handle value, std::size_t depth) {
  Json array = Json::array();
  for (const py::handle item : checked<py::tuple>(PySequence_Tuple(value.ptr()))) {
    array.push_back(convert(item, depth + 1));
  }
  return array;
}

Json convert_dict(py::handle value, std::size_t depth) {
  const auto items = checked<py::list>(PyMapping_Items(value.ptr()));
  Json::object_t members;
  members.reserve(items.size());
  std::unordered_map<std::string, Json*> by_key;  // The object's own look-up is linear.
  for (const py::handle item : items) {
    const auto [key, member] = item.cast<std::pair<py::object, py::object>>();
    const auto [slot, is_new] = by_key.try_emplace(whole_text_of(key));
    if (is_new) slot->second = &members.emplace_back(slot->first, nullptr).second;
    *slot->second = convert(member, depth + 1);
  }
  return Json(std::move(members));
}

Json convert(py::handle value, std::size_t depth) {
  if (value.is_none()) return nullptr;
  if (py::isinstance<py::bool_>(value)) return value.ptr() == Py_True;
  if (py::isinstance<py::int_>(value)) return convert_integer(value);
  if (py::isinstance<py::float_>(value)) return convert_float(value);

  const bool is_dict = py::isinstance<py::dict>(value);
  if (!is_dict && !py::isinstance<py::list>(value) && !py::isinstance<py::tuple>(value)) {
    return whole_text_of(value);
  }
  if (depth >= MAX_VALUE_DEPTH) {
    PyErr_SetString(PyExc_RecursionError, "the value contains itself or is nested too deeply");
    throw py::error_already_set();
  }
  return is_dict ? convert_dict(value, depth) : convert_sequence(value, depth);
}

}  // namespace

py::str to_str(std::string_view text) {
  if (find_invalid_utf8(text) == std::string_view::npos) {
    return checked<py::str>(PyUnicode_DecodeUTF8(text.data(), std::ssize(text), nullptr));
  }
  const std::u32string code_points = to_code_points(text);
  return checked<py::str>(
      PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, code_points.data(), std::ssize(code_points)));
}

py::str path_str(const fs::path& path) {
  return checked<py::str>(
      PyUnicode_DecodeFSDefaultAndSize(path.c_str(), std::ssize(path.native())));
}

std::string text_of(py::handle value) {
  return utf8_or(value, [](py::handle text) -> std::string {
    const auto units = checked(PyUnicode_AsEncodedString(text.ptr(), "utf-16", "surrogatepass"));
    return checked<py::str>(PyUnicode_FromEncodedObject(units.ptr(), "utf-16", "replace"));
  });
}

std::string utf8_of(py::handle text) {
  Py_ssize_t size = 0;
  const char* bytes = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (bytes == nullptr) throw py::error_already_set();
  return {bytes, static_cast<std::size_t>(size)};
}

std::string whole_text_of(py::handle value) {
  return utf8_or(value, [](py::handle text) -> std::string {
    return checked<py::bytes>(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogatepass"));
  });
}

bool truth_of(py::handle value) {
  const int truth = PyObject_IsTrue(value.ptr());
  if (truth < 0) throw py::error_already_set();
  return truth == 1;
}

py::object to_python(const Json& value) {
  if (value.is_string()) return to_str(value.get_ref<const std::string&>());
  if (value.is_boolean()) return py::bool_(value.get<bool>());
  if (value.is_number_unsigned()) return py::int_(value.get<std::uint64_t>());
  if (value.is_number_integer()) return py::int_(value.get<std::int64_t>());
  if (value.is_number_float()) return py::float_(value.get<double>());
  if (value.is_array()) {
    py::list list;
    for (const Json& item : value) list.append(to_python(item));
    return list;
  }
  if (value.is_object()) {
    const py::dict dict;
    for (const auto& item : value.items()) dict[to_str(item.key())] = to_python(item.value());
    return dict;
  }
  return py::none();
}

Json to_json(py::handle value) { return convert(value, 0); }

}  // namespace tavrel::python
