/// A record's fields as data: one table gives the record's JSON form and reads that form back.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <ratio>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "tavrel/base/arguments.h"
#include "tavrel/base/enum_text.h"
#include "tavrel/base/text.h"
#include "tavrel/base/time.h"

namespace tavrel {

/// How the members of a record's dict are taken.
struct RecordRules {
  /// The record in an error about the dict as a whole, when it stands on its own.
  std::string_view name;
  /// A flag then takes only true or false, a number only a number and an integer only a whole
  /// number. Otherwise values are taken as `read_as` takes them.
  bool exact = false;
};

/// One member of a record, under its key. An enumeration with texts is written as its text.
template <typename Record, typename T>
struct Field {
  using RecordType = Record;

  std::string_view key;
  T Record::* member;
  bool object_only = false;  ///< For a `Json` that must hold an object.
  /// What the help says of the field after its kind and default, such as what 0 stands for.
  std::string_view note = {};
  /// For a default made anew for each record, such as a new identifier, the words that the help
  /// shows in its place.
  std::string_view made_default = {};

  [[nodiscard]] constexpr Field noted(std::string_view text) const {
    Field copy = *this;
    copy.note = text;
    return copy;
  }
  [[nodiscard]] constexpr Field made_anew(std::string_view words) const {
    Field copy = *this;
    copy.made_default = words;
    return copy;
  }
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
  std::string_view kind;  ///< What the JSON form must be, in words, as the help shows it.
  std::string_view note = {};
  std::string_view made_default = {};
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

/// What the JSON form of a `T` must be, in words, as the help shows it.
template <typename T>
struct KindWords;

template <typename T>
std::string kind_words() {
  if constexpr (NamedEnum<T>) {
    return "one of " + join(texts_of(T{}).texts, ", ");
  } else if constexpr (IS_DURATION<T>) {
    const std::string unit =
        std::is_same_v<typename T::period, std::milli> ? "milliseconds" : "seconds";
    return std::is_integral_v<typename T::rep> ? "whole " + unit : unit;
  } else if constexpr (std::is_same_v<T, bool>) {
    return "true or false";
  } else if constexpr (std::is_integral_v<T>) {
    return "integer";
  } else if constexpr (std::is_floating_point_v<T> || std::is_same_v<T, WallTime>) {
    return "number";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "text";
  } else if constexpr (std::is_same_v<T, Json>) {
    return "any value";
  } else {
    return KindWords<T>::words();
  }
}

template <typename T>
struct KindWords<std::optional<T>> {
  static std::string words() { return kind_words<T>() + " or null"; }
};
template <typename T>
struct KindWords<std::vector<T>> {
  static std::string words() { return "array of " + kind_words<T>(); }
};
template <typename T>
struct KindWords<std::map<std::string, T>> {
  static std::string words() { return "object of " + kind_words<T>(); }
};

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

  /// Every field of `record`, in the order of the table, with room for `more` members that the
  /// caller adds: growing would copy every member.
  [[nodiscard]] Json write(const Record& record, std::size_t more = 0) const {
    Json dict = Json::object();
    auto& members = dict.get_ref<Json::object_t&>();
    members.reserve(sizeof...(Each) + more);
    // The keys of a table differ, which spares the search for each among those before it.
    std::apply(
        [&](const auto&... each) {
          (members.emplace_back(std::string(each.key), _json(each, record.*each.member)), ...);
        },
        _fields);
    return dict;
  }

  /// Overwrites each field of `record` that `dict`, which a caller handed in, holds; `path` tells
  /// where `dict` stands in the whole, as "tasks[2]", and errors name each key under it. Throws
  /// `TypeError` for a key that names no field, which would otherwise be a slip that nothing
  /// notices, and for a value of the wrong kind; `ValueError` for a text that no value of an
  /// enumeration has.
  void read(const Json& dict, Record& record, std::string_view path = {}) const {
    _read(dict, record, path, true);
  }

  /// A record with its defaults, and what `dict` holds in its fields.
  [[nodiscard]] Record read(const Json& dict, std::string_view path = {}) const {
    Record record;
    read(dict, record, path);
    return record;
  }

  /// Like `read`, for a dict that was stored: a key that names no field, as another version may
  /// have written, is passed over.
  void read_stored(const Json& dict, Record& record, std::string_view path = {}) const {
    _read(dict, record, path, false);
  }
  [[nodiscard]] Record read_stored(const Json& dict, std::string_view path = {}) const {
    Record record;
    read_stored(dict, record, path);
    return record;
  }

  /// Throws `TypeError` for the first key of `dict` that names no field, naming the nearest field.
  void refuse_other_keys(const Json& dict, std::string_view path = {}) const {
    refuse_unknown_keys(dict, path, _keys);
  }

  /// Each field, in order, with its `name`, its `kind` in words and its `default` as a record made
  /// without it holds it, or in words where each record makes its own; a `note` where it has one.
  [[nodiscard]] Json describe() const {
    const Record defaults{};
    Json fields = Json::array();
    std::apply([&](const auto&... each) { (fields.push_back(_described(each, defaults)), ...); },
               _fields);
    return fields;
  }

 private:
  void _read(const Json& dict, Record& record, std::string_view path, bool refuse_others) const {
    require_object(dict, path.empty() ? _rules.name : path);
    if (refuse_others) refuse_other_keys(dict, path);
    std::apply([&](const auto&... each) { (_read_field(each, dict, path, record), ...); }, _fields);
  }

  template <typename OneField>
  static Json _described(const OneField& field, const Record& defaults) {
    Json described = {{"name", field.key}, {"kind", _kind(field)}};
    if (field.made_default.empty()) {
      described["default"] = _json(field, defaults.*field.member);
    } else {
      described["made"] = field.made_default;
    }
    if (!field.note.empty()) described["note"] = field.note;
    return described;
  }

  template <typename T>
  static std::string _kind(const Field<Record, T>& field) {
    if constexpr (std::is_same_v<T, Json>) {
      if (field.object_only) return "object";
    }
    return detail::kind_words<T>();
  }

  template <typename T>
  static std::string _kind(const CodedField<Record, T>& field) {
    return std::string(field.kind);
  }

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
