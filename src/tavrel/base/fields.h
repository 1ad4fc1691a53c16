/// A record's fields as data: one table gives the record's JSON form and reads that form back.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "tavrel/base/arguments.h"
#include "tavrel/base/enum_text.h"
#include "tavrel/base/time.h"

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

/// One member of a record, under its key. An enumeration with texts is written as its text.
template <typename Record, typename T>
struct Field {
  using RecordType = Record;

  std::string_view key;
  T Record::* member;
  bool object_only = false;  ///< For a `Json` that must hold an object.
};

/// A member whose JSON is of a form of its own, which `write` makes and `read` takes; `read` gets
/// the key's full path for its errors.
template <typename Record, typename T>
struct CodedField {
  using RecordType = Record;

  std::string_view key;
  T Record::* member;
  Json (*write)(const T& value);
  T (*read)(const Json& value, const std::string& path);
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
inline constexpr bool IS_DURATION = false;
template <typename Rep, typename Period>
inline constexpr bool IS_DURATION<std::chrono::duration<Rep, Period>> = true;

/// A duration is a number in its own unit, as the argument reader takes it; a wall time is its
/// seconds since the epoch.
template <typename T>
Json field_json(const T& value) {
  if constexpr (NamedEnum<T>) {
    return enum_text(value);
  } else if constexpr (IS_DURATION<T>) {
    return value.count();
  } else if constexpr (std::is_same_v<T, WallTime>) {
    return epoch_seconds(value);
  } else {
    return Json(value);
  }
}

template <typename T>
T field_value(const Json& value, const std::string& path, bool exact) {
  if constexpr (NamedEnum<T>) {
    return enum_value<T>(read_as<std::string>(value, path));
  } else if constexpr (IS_DURATION<T>) {
    return T(field_value<typename T::rep>(value, path, exact));
  } else if constexpr (std::is_same_v<T, WallTime>) {
    return wall_time(field_value<double>(value, path, exact));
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
template <typename Record, typename... Each>
class RecordFields {
 public:
  constexpr explicit RecordFields(RecordRules rules, Each... fields)
      : _rules(rules), _fields(fields...), _keys{fields.key...} {}

  /// Every field of `record`, in the order of the table.
  [[nodiscard]] Json write(const Record& record) const {
    Json dict = Json::object();
    std::apply(
        [&](const auto&... each) {
          ((dict[std::string(each.key)] = _json(each, record.*each.member)), ...);
        },
        _fields);
    return dict;
  }

  /// Overwrites each field of `record` that `dict` holds; `path` tells where `dict` stands in the
  /// whole, as "tasks[2]", and errors name each key under it. Throws `TypeError` for a value of
  /// the wrong kind, `ValueError` for a text that no value of an enumeration has.
  void read(const Json& dict, Record& record, std::string_view path = {}) const {
    require_object(dict, path.empty() ? _rules.name : path);
    if (_rules.refuse_unknown) refuse_unknown_keys(dict, path, _keys);
    std::apply([&](const auto&... each) { (_read_field(each, dict, path, record), ...); }, _fields);
  }

  /// A record with its defaults, and what `dict` holds in its fields.
  [[nodiscard]] Record read(const Json& dict, std::string_view path = {}) const {
    Record record;
    read(dict, record, path);
    return record;
  }

 private:
  template <typename OneField>
  void _read_field(const OneField& field, const Json& dict, std::string_view path,
                   Record& record) const {
    if (!dict.contains(field.key)) return;
    record.*field.member = _value(field, member(dict, field.key), key_path(path, field.key));
  }

  template <typename T>
  static Json _json(const Field<Record, T>& /*field*/, const T& value) {
    return detail::field_json(value);
  }

  template <typename T>
  static Json _json(const CodedField<Record, T>& field, const T& value) {
    return field.write(value);
  }

  template <typename T>
  T _value(const Field<Record, T>& field, const Json& value, const std::string& path) const {
    if constexpr (std::is_same_v<T, Json>) {
      if (field.object_only) require_object(value, path);
    }
    return detail::field_value<T>(value, path, _rules.exact);
  }

  template <typename T>
  static T _value(const CodedField<Record, T>& field, const Json& value, const std::string& path) {
    return field.read(value, path);
  }

  RecordRules _rules;
  std::tuple<Each...> _fields;
  std::array<std::string_view, sizeof...(Each)> _keys;
};

template <typename First, typename... Rest>
RecordFields(RecordRules, First, Rest...)
    -> RecordFields<typename First::RecordType, First, Rest...>;

}  // namespace tavrel
