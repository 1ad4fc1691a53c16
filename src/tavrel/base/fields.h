/// A record's fields as data: one table gives the record's JSON form and reads that form back.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <ratio>
#include <span>
#include <stdexcept>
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
  /// Whether a key that names no field is judged by `refuse_slips` or, for a form whose keys are
  /// all fixed, refused whatever it is.
  KeysBeyond beyond = KeysBeyond::JUDGED;
};

/// The rules of a struct of options, whose fields are the arguments of a call or a command.
inline constexpr RecordRules ARGUMENTS{.name = "arguments"};

/// The records of one kind, those whose member `key` holds the text `text`, or that lack it when
/// that is the default.
struct RecordKind {
  std::string_view key;
  std::string_view text;
};

/// One member of a record, under its key. An enumeration with texts is written as its text.
template <typename Record, typename T>
struct Field {
  using RecordType = Record;

  std::string_view key;
  T Record::* member;
  bool object_only = false;  ///< For a `Json`, or an optional one, that must hold an object.
  /// Null stands for a missing member, as for a text of options that is empty when not given.
  bool null_is_default = false;
  /// A missing member is refused rather than left at its default, which the help then omits.
  bool is_required = false;
  /// The record cannot do without it, and the help says that it is required, but a missing member
  /// is left at its default, so that the record's owner answers its absence in its own words.
  bool is_needed = false;
  /// What the record is for, though it may be left out, as the content of a write is: a key that
  /// names no field, given where it is missing, most likely stood for it. Where `main_kind` names
  /// a kind, only for the records of that kind.
  bool is_main = false;
  RecordKind main_kind = {};
  /// What the help says of the field after its kind and default, such as what 0 stands for.
  std::string_view note = {};
  /// For a default made anew for each record, such as a new identifier, the words that the help
  /// shows in its place.
  std::string_view made_default = {};
  /// The kind in words, for a value whose parts are judged only where they are used, so that its
  /// type cannot say what they must be.
  std::string_view kind = {};

  [[nodiscard]] constexpr Field noted(std::string_view text) const {
    return _with(&Field::note, text);
  }
  [[nodiscard]] constexpr Field made_anew(std::string_view words) const {
    return _with(&Field::made_default, words);
  }
  [[nodiscard]] constexpr Field null_as_default() const {
    return _with(&Field::null_is_default, true);
  }
  [[nodiscard]] constexpr Field required() const { return _with(&Field::is_required, true); }
  [[nodiscard]] constexpr Field needed() const { return _with(&Field::is_needed, true); }
  [[nodiscard]] constexpr Field main() const { return _with(&Field::is_main, true); }
  /// The main field of the records whose member `kind_key` holds `kind_text`, as the schedule is of
  /// a cron job.
  [[nodiscard]] constexpr Field main_for(std::string_view kind_key,
                                         std::string_view kind_text) const {
    return _with(&Field::is_main, true)
        ._with(&Field::main_kind, RecordKind{.key = kind_key, .text = kind_text});
  }
  [[nodiscard]] constexpr Field described_as(std::string_view words) const {
    return _with(&Field::kind, words);
  }

 private:
  template <typename V>
  [[nodiscard]] constexpr Field _with(V Field::* setting, V value) const {
    Field copy = *this;
    copy.*setting = value;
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

/// A `Json` field that takes only an object, or an optional one that takes an object or null.
template <typename Record, typename T>
  requires std::is_same_v<T, Json> || std::is_same_v<T, std::optional<Json>>
constexpr Field<Record, T> object_field(std::string_view key, T Record::* member) {
  return {.key = key, .member = member, .object_only = true};
}

/// Throws `TypeError` unless `value` is a number without a fraction.
void require_whole_number(const Json& value, std::string_view path);

/// The longest time-out or interval that a caller may give: about 31 years. A longer one, like a
/// negative one, is surely a mistake, and would pass the ends of the clocks' ranges.
inline constexpr std::chrono::seconds LONGEST_GIVEN_DURATION{1'000'000'000};

/// The latest time that a caller may give, in seconds since the epoch: the end of the year 9999,
/// UTC. Every calendar here shows it, in any time zone; a later one, like one before the epoch, is
/// surely a mistake.
inline constexpr double LATEST_GIVEN_TIME = 253'402'300'799;

namespace detail {

template <typename T>
inline constexpr bool IS_OPTIONAL = false;
template <typename T>
inline constexpr bool IS_OPTIONAL<std::optional<T>> = true;

template <typename T>
inline constexpr bool IS_VECTOR = false;
template <typename T>
inline constexpr bool IS_VECTOR<std::vector<T>> = true;

template <typename T>
inline constexpr bool IS_MAP = false;
template <typename T>
inline constexpr bool IS_MAP<std::map<std::string, T>> = true;

template <typename T>
inline constexpr bool IS_DURATION = false;
template <typename Rep, typename Period>
inline constexpr bool IS_DURATION<std::chrono::duration<Rep, Period>> = true;

/// What the JSON form of a `T` must be, in words, as the help shows it. A record that describes
/// its fields in a static `described()` is shown as "{name: kind, ...}".
template <typename T>
struct KindWords;

template <typename T>
std::string kind_words() {
  if constexpr (NamedEnum<T>) {
    return "one of " + join(texts_of(T{}).texts, ", ");
  } else if constexpr (IS_DURATION<T>) {
    static_assert(std::is_same_v<typename T::period, std::milli> ||
                      std::is_same_v<typename T::period, std::ratio<1>>,
                  "A duration is written in seconds or milliseconds");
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
  } else if constexpr (requires { T::described(); }) {
    std::vector<std::string> fields;
    for (const Json& field : T::described()) {
      fields.push_back(field["name"].get<std::string>() + ": " + field["kind"].get<std::string>());
    }
    return "{" + join(fields, ", ") + "}";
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

/// Where a record's dict comes from, which decides how far its numbers are judged.
enum class Source : std::uint8_t {
  CALLER,  ///< Handed in: a number that makes no sense is refused before it does harm.
  STORE,   ///< Written by this system or another version of it, and taken as it stands.
};

/// Throws `ValueError`, naming `path` and the bounds, unless `number` lies from `least` to `most`.
void require_within(double number, std::string_view path, double least, double most,
                    std::string_view unit = {});

/// Throws `ValueError` for a number that a caller cannot mean as a `T`: a duration that is negative
/// or longer than `LONGEST_GIVEN_DURATION`, a time before the epoch or after `LATEST_GIVEN_TIME`,
/// or a number past the ends of its type.
template <typename T>
void require_sensible(const Json& value, const std::string& path) {
  if (!value.is_number()) return;
  if constexpr (std::is_same_v<T, WallTime>) {
    require_within(value.get<double>(), path, 0, LATEST_GIVEN_TIME, "seconds since the epoch");
  } else if constexpr (IS_DURATION<T>) {
    using InItsUnit = std::chrono::duration<double, typename T::period>;
    constexpr double MOST = std::chrono::duration_cast<InItsUnit>(LONGEST_GIVEN_DURATION).count();
    require_within(value.get<double>(), path, 0, MOST, kind_words<T>());
  } else if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
    using Limits = std::numeric_limits<T>;
    require_within(value.get<double>(), path, static_cast<double>(Limits::lowest()),
                   static_cast<double>(Limits::max()));
  }
}

/// Throws `TypeError` unless `value` is of the JSON kind of a `T`, with no conversion.
template <typename T>
void require_exact_kind(const Json& value, const std::string& path) {
  if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) throw_wrong_kind(path, "a boolean", value);
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!value.is_number()) throw_wrong_kind(path, "a number", value);
  } else if constexpr (std::is_integral_v<T>) {
    require_whole_number(value, path);
  }
}

template <typename T>
T field_value(const Json& value, const std::string& path, const RecordRules& rules, Source source) {
  if (source == Source::CALLER) require_sensible<T>(value, path);
  if constexpr (NamedEnum<T>) {
    return enum_value<T>(read_as<std::string>(value, path), path);
  } else if constexpr (IS_DURATION<T>) {
    return T(field_value<typename T::rep>(value, path, rules, source));
  } else if constexpr (std::is_same_v<T, WallTime>) {
    return wall_time(field_value<double>(value, path, rules, source));
  } else {
    if (rules.exact) require_exact_kind<T>(value, path);
    return read_as<T>(value, path);
  }
}

}  // namespace detail

/// `value` in the JSON form that the tables read back: an enumeration with texts as its text, a
/// duration as a number in its own unit, a wall time as its seconds since the epoch, an empty
/// optional as null and a record as its dict.
template <typename T>
Json json_of(const T& value) {
  if constexpr (NamedEnum<T>) {
    return enum_text(value);
  } else if constexpr (detail::IS_DURATION<T>) {
    return value.count();
  } else if constexpr (std::is_same_v<T, WallTime>) {
    return epoch_seconds(value);
  } else if constexpr (detail::IS_OPTIONAL<T>) {
    return value ? json_of(*value) : Json();
  } else if constexpr (detail::IS_VECTOR<T>) {
    Json items = Json::array();
    for (const auto& item : value) items.push_back(json_of(item));
    return items;
  } else if constexpr (detail::IS_MAP<T>) {
    Json items = Json::object();
    auto& members = items.get_ref<Json::object_t&>();
    members.reserve(value.size());
    for (const auto& [key, item] : value) members.emplace_back(key, json_of(item));  // Keys differ.
    return items;
  } else if constexpr (requires { value.to_dict(); }) {
    return value.to_dict();
  } else {
    return Json(value);
  }
}

/// The table of a record's fields, in the order of its JSON form. Make one with `constexpr`.
///
/// A struct of options is a record that is never written: it gives its table from a static
/// `fields()`, and its member initialisers are the only defaults.
template <typename Record, typename... Each>
class RecordFields {
 public:
  /// Throws `std::logic_error`, which stops the build for a table made with `constexpr`, when two
  /// fields have one key: `write` relies on their differing.
  constexpr explicit RecordFields(RecordRules rules, Each... fields)
      : _rules(rules),
        _fields(fields...),
        _keys{fields.key...},
        _known{KnownKey{.key = fields.key,
                        .needed = _cannot_do_without(fields),
                        .main = _is_main(fields) && _main_kind(fields).key.empty()}...},
        _main_kinds{_main_kind(fields)...} {
    for (std::size_t i = 0; i < _keys.size(); ++i) {
      for (std::size_t j = i + 1; j < _keys.size(); ++j) {
        if (_keys[i] == _keys[j]) throw std::logic_error("Two fields of a table have one key");
      }
    }
  }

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
  /// where `dict` stands in the whole, as "tasks[2]", and errors name each key under it. A key
  /// that names no field is judged by `refuse_slips` and otherwise passed over. Throws `TypeError`
  /// for a required field that is missing and for a value of the wrong kind; `ValueError` for a
  /// text that no value of an enumeration has, and for a number that `require_sensible` refuses.
  void read(const Json& dict, Record& record, std::string_view path = {}) const {
    require_object(dict, path.empty() ? _rules.name : path);
    refuse_slips(dict, path);
    read_values(dict, record, path);
  }

  /// Like `read`, for `dict` that changes a record that is whole already, and so lacks none of
  /// its fields: a key that names no field is refused only when it is near one that `dict` does
  /// not give.
  void read_changes(const Json& dict, Record& record, std::string_view path = {}) const {
    require_object(dict, path.empty() ? _rules.name : path);
    auto known = _known;
    for (KnownKey& each : known) each.needed = each.main = false;
    tavrel::refuse_slips(dict, path, known, {}, _rules.beyond);
    read_values(dict, record, path);
  }

  /// A record with its defaults, and what `dict` holds in its fields.
  [[nodiscard]] Record read(const Json& dict, std::string_view path = {}) const {
    Record record{};
    read(dict, record, path);
    return record;
  }

  /// Like `read`, for a dict that a caller handed in whose keys were judged with those of the
  /// whole that it is part of, such as a call's arguments or a worker's command.
  void read_values(const Json& dict, Record& record, std::string_view path = {}) const {
    _read(dict, record, path, detail::Source::CALLER);
  }
  [[nodiscard]] Record read_values(const Json& dict, std::string_view path = {}) const {
    Record record{};
    read_values(dict, record, path);
    return record;
  }

  /// Like `read`, for a dict that was stored, as another version may have written it: a key that
  /// names no field is passed over, and a number is taken as it stands.
  void read_stored(const Json& dict, Record& record, std::string_view path = {}) const {
    _read(dict, record, path, detail::Source::STORE);
  }
  [[nodiscard]] Record read_stored(const Json& dict, std::string_view path = {}) const {
    Record record{};
    read_stored(dict, record, path);
    return record;
  }

  /// Throws `UnknownKey` for a key of `dict` that names no field and is a slip, by the rule of
  /// `tavrel::refuse_slips`.
  void refuse_slips(const Json& dict, std::string_view path = {}) const {
    tavrel::refuse_slips(dict, path, _known_in(dict), {}, _rules.beyond);
  }

  /// The keys, in order.
  [[nodiscard]] std::span<const std::string_view> keys() const { return _keys; }

  /// The keys as `refuse_slips` sees them. Only a field that is the main one of every record is
  /// marked main: one that is main for a kind of record is judged by `refuse_slips` here.
  [[nodiscard]] std::vector<KnownKey> known() const { return {_known.begin(), _known.end()}; }

  /// Each field, in order, with its `name`, its `kind` in words and its `default` as a record made
  /// without it holds it, or in words where each record makes its own; none for a required one. A
  /// `note` where it has one.
  [[nodiscard]] Json describe() const {
    const Record defaults{};
    Json fields = Json::array();
    std::apply([&](const auto&... each) { (fields.push_back(_described(each, defaults)), ...); },
               _fields);
    return fields;
  }

 private:
  void _read(const Json& dict, Record& record, std::string_view path, detail::Source source) const {
    require_object(dict, path.empty() ? _rules.name : path);
    std::apply([&](const auto&... each) { (_read_field(each, dict, path, record, source), ...); },
               _fields);
  }

  template <typename OneField>
  static Json _described(const OneField& field, const Record& defaults) {
    Json described = {{"name", field.key}, {"kind", _kind(field)}};
    if (!field.made_default.empty()) {
      described["made"] = field.made_default;
    } else if (!_cannot_do_without(field)) {
      described["default"] = _json(field, defaults.*field.member);
    }
    if (!field.note.empty()) described["note"] = field.note;
    return described;
  }

  template <typename T>
  static std::string _kind(const Field<Record, T>& field) {
    if (!field.kind.empty()) return std::string(field.kind);
    if (field.object_only) return detail::IS_OPTIONAL<T> ? "object or null" : "object";
    return detail::kind_words<T>();
  }

  template <typename T>
  static std::string _kind(const CodedField<Record, T>& field) {
    return std::string(field.kind);
  }

  /// The keys as they stand in `dict`, each main one for its kind marked so where `dict` is of
  /// that kind.
  std::array<KnownKey, sizeof...(Each)> _known_in(const Json& dict) const {
    auto known = _known;
    for (std::size_t i = 0; i < known.size(); ++i) {
      const RecordKind& kind = _main_kinds[i];
      if (kind.key.empty()) continue;
      const Json text = _kind_of(dict, kind.key);
      known[i].main = text.is_string() && text.get_ref<const std::string&>() == kind.text;
    }
    return known;
  }

  /// The text that `dict` holds under `key`, or the one that a record holds there by default.
  Json _kind_of(const Json& dict, std::string_view key) const {
    if (dict.contains(key)) return member(dict, key);
    Json text;
    const Record defaults{};
    std::apply(
        [&](const auto&... each) {
          ((each.key == key ? void(text = _json(each, defaults.*each.member)) : void()), ...);
        },
        _fields);
    return text;
  }

  template <typename OneField>
  static constexpr bool _is_main(const OneField& field) {
    if constexpr (requires { field.is_main; }) return field.is_main;
    return false;
  }
  template <typename OneField>
  static constexpr RecordKind _main_kind(const OneField& field) {
    if constexpr (requires { field.main_kind; }) return field.main_kind;
    return {};
  }

  /// A field of a form of its own is never required, nor is its null a default.
  template <typename OneField>
  static constexpr bool _required(const OneField& field) {
    if constexpr (requires { field.is_required; }) return field.is_required;
    return false;
  }
  /// Required, or needed: either way the help shows it without a default.
  template <typename OneField>
  static constexpr bool _cannot_do_without(const OneField& field) {
    if constexpr (requires { field.is_needed; }) return field.is_required || field.is_needed;
    return false;
  }
  template <typename OneField>
  static bool _null_is_default(const OneField& field) {
    if constexpr (requires { field.null_is_default; }) return field.null_is_default;
    return false;
  }

  template <typename OneField>
  void _read_field(const OneField& field, const Json& dict, std::string_view path, Record& record,
                   detail::Source source) const {
    if (!dict.contains(field.key)) {
      if (_required(field)) throw_missing(key_path(path, field.key));
      return;
    }
    const Json& value = member(dict, field.key);
    if (_null_is_default(field) && value.is_null()) return;
    record.*field.member = _value(field, value, key_path(path, field.key), source);
  }

  template <typename T>
  static Json _json(const Field<Record, T>& /*field*/, const T& value) {
    return json_of(value);
  }

  template <typename T>
  static Json _json(const CodedField<Record, T>& field, const T& value) {
    return field.write(value);
  }

  template <typename T>
  T _value(const Field<Record, T>& field, const Json& value, const std::string& path,
           detail::Source source) const {
    if constexpr (std::is_same_v<T, Json> || std::is_same_v<T, std::optional<Json>>) {
      if (field.object_only && !(detail::IS_OPTIONAL<T> && value.is_null())) {
        require_object(value, path);
      }
    }
    return detail::field_value<T>(value, path, _rules, source);
  }

  template <typename T>
  static T _value(const CodedField<Record, T>& field, const Json& value, const std::string& path,
                  detail::Source /*source*/) {
    return field.read(value, path);
  }

  RecordRules _rules;
  std::tuple<Each...> _fields;
  std::array<std::string_view, sizeof...(Each)> _keys;
  std::array<KnownKey, sizeof...(Each)> _known;
  std::array<RecordKind, sizeof...(Each)> _main_kinds;
};

template <typename First, typename... Rest>
RecordFields(RecordRules, First, Rest...)
    -> RecordFields<typename First::RecordType, First, Rest...>;

/// The keys of `described`, fields as `describe` gives them, each needed that has no default. The
/// views point into `described`.
std::vector<KnownKey> known_keys(const Json& described);

/// A struct of options, whose static `fields()` gives its table.
template <typename T>
concept OptionsStruct = requires { T::fields().describe(); };

}  // namespace tavrel
