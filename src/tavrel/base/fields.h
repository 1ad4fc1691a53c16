/// A record's fields as data: one table gives the record's JSON form and reads that form back.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "tavrel/base/arguments.h"
#include "tavrel/base/enum_text.h"

namespace tavrel {

/// How the members of a record's dict are taken.
struct RecordRules {
  /// The record in an error about the dict as a whole, when it stands on its own.
  std::string_view name;
  /// A flag then takes only true or false, a number only a number and an integer only a whole
  /// number. Otherwise values are taken as `read_as` takes them.
  bool exact = false;
  /// Whether a member that names no field is refused with `TypeError`, or passed over.
  bool refuse_unknown = true;
};

/// One member of a record, under its key.
///
/// An enumeration with texts is written as its text. A field whose JSON is of another form gives
/// both ways in `write` and `read`; `read` gets the key's full path for its errors.
template <typename Record, typename T>
struct Field {
  std::string_view key;
  T Record::* member;
  bool object_only = false;  ///< For a `Json` that must hold an object.
  Json (*write)(const T& value) = nullptr;
  T (*read)(const Json& value, const std::string& path) = nullptr;
};

template <typename Record, typename T>
constexpr Field<Record, T> field(std::string_view key, T Record::* member) {
  return {.key = key, .member = member};
}

/// A `Json` field that takes only an object.
template <typename Record>
constexpr Field<Record, Json> object_field(std::string_view key, Json Record::* member) {
  return {.key = key, .member = member, .object_only = true};
}

/// Throws `TypeError` unless `value` is a number without a fraction.
void require_whole_number(const Json& value, std::string_view path);

namespace detail {

template <typename T>
Json field_json(const T& value) {
  if constexpr (NamedEnum<T>) {
    return enum_text(value);
  } else {
    return Json(value);
  }
}

template <typename T>
T field_value(const Json& value, const std::string& path, bool exact) {
  if constexpr (NamedEnum<T>) {
    return enum_value<T>(read_as<std::string>(value, path));
  } else {
    if (exact) {
      if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) throw_wrong_kind(path, "a boolean", value);
      } else if constexpr (std::is_floating_point_v<T>) {
        if (!value.is_number()) throw_wrong_kind(path, "a number", value);
      } else if constexpr (std::is_integral_v<T>) {
        require_whole_number(value, path);
      }
    }
    return read_as<T>(value, path);
  }
}

}  // namespace detail

/// The table of a record's fields, in the order of its JSON form. Make one with `constexpr`.
template <typename Record, typename... T>
class RecordFields {
 public:
  constexpr explicit RecordFields(RecordRules rules, Field<Record, T>... fields)
      : _rules(rules), _fields(fields...), _keys{fields.key...} {}

  /// Every field of `record`, in the order of the table.
  [[nodiscard]] Json write(const Record& record) const {
    Json dict = Json::object();
    std::apply([&](const auto&... each) { (_write(each, record, dict), ...); }, _fields);
    return dict;
  }

  /// Overwrites each field of `record` that `dict` holds; `path` tells where `dict` stands in the
  /// whole, as "tasks[2]", and errors name each key under it. Throws `TypeError` for a value of
  /// the wrong kind, `ValueError` for a text that no value of an enumeration has.
  void read(const Json& dict, Record& record, std::string_view path = {}) const {
    require_object(dict, path.empty() ? _rules.name : path);
    if (_rules.refuse_unknown) refuse_unknown_keys(dict, path, _keys);
    std::apply([&](const auto&... each) { (_read(each, dict, path, record), ...); }, _fields);
  }

  /// A record with its defaults, and what `dict` holds in its fields.
  [[nodiscard]] Record read(const Json& dict, std::string_view path = {}) const {
    Record record;
    read(dict, record, path);
    return record;
  }

 private:
  template <typename U>
  static void _write(const Field<Record, U>& field, const Record& record, Json& dict) {
    const U& value = record.*field.member;
    dict[std::string(field.key)] =
        field.write != nullptr ? field.write(value) : detail::field_json(value);
  }

  template <typename U>
  void _read(const Field<Record, U>& field, const Json& dict, std::string_view path,
             Record& record) const {
    if (!dict.contains(field.key)) return;
    const Json& value = member(dict, field.key);
    const std::string where = key_path(path, field.key);
    if constexpr (std::is_same_v<U, Json>) {
      if (field.object_only) require_object(value, where);
    }
    record.*field.member = field.read != nullptr
                               ? field.read(value, where)
                               : detail::field_value<U>(value, where, _rules.exact);
  }

  RecordRules _rules;
  std::tuple<Field<Record, T>...> _fields;
  std::array<std::string_view, sizeof...(T)> _keys;
};

}  // namespace tavrel
