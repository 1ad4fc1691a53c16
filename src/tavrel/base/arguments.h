/// Reads typed values out of JSON that came from outside, and names the one that does not fit.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavrel/base/enum_text.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/json.h"

namespace tavrel {

/// Of `candidates`, the one nearest to `name` by edits of single letters, if one is near enough to
/// be a slip of the hand.
std::optional<std::string_view> nearest_name(std::string_view name,
                                             std::span<const std::string_view> candidates);

/// "did you mean '<nearest>'?", when one of `candidates` is near `name`.
std::optional<std::string> did_you_mean(std::string_view name,
                                        std::span<const std::string_view> candidates);

/// `message` about the unknown `name`, then "; did you mean '<nearest>'?" or, where none of
/// `candidates` is near, "; valid: " and each of them. For a short list, which the caller can read
/// through.
std::string with_valid_names(std::string_view message, std::string_view name,
                             std::span<const std::string_view> candidates);

/// The same, for the entries of a table whose names are their member `name_of`.
template <std::ranges::input_range Table, typename NameOf>
std::string with_valid_names(std::string_view message, std::string_view name, const Table& table,
                             NameOf name_of) {
  std::vector<std::string_view> names;
  for (const auto& entry : table) names.emplace_back(std::invoke(name_of, entry));
  return with_valid_names(message, name, names);
}

/// "key" under an empty path, and "path.key" under any other.
std::string key_path(std::string_view path, std::string_view key);

/// A key that a record from outside takes, as the rule for the record's other keys sees it.
struct KnownKey {
  std::string_view key;
  /// The record cannot do without it. A record without it that holds a key that names none of its
  /// fields most likely gave that key for it.
  bool needed = false;
  /// What the record is for, such as the content of a write, though it may be left out. A record
  /// without it that holds a key that names none of its fields most likely gave that key for it.
  bool main = false;
};

/// The one rule for a key of `dict`, a record from outside that stands at `path`, that names none
/// of `known`. A model's records often carry keys of their own, such as "comment", so such a key
/// is refused only when it is a slip: when it is near a key that `dict` lacks, or when `dict` lacks
/// a needed key or its main one. Any other is the caller's to keep or pass over, as the record's
/// owner says.
///
/// Near is a third of the letters wrong, as "shedule" for "schedule". Since a third of a short key
/// allows nothing, a key is also near each key that it begins, as "al" begins "all" and "interval"
/// "interval_seconds", and a key one edit from a key of up to three letters, with its first letter,
/// is near it, as "ids" is to "id" and "uri" to "url". A key that begins several is near each of
/// them, and the error names them all: a one-letter key is a slip wherever a key that `dict` lacks
/// begins with its letter.
///
/// Throws `UnknownKey` for the first slip, "Unknown parameter '<path.key>'", then, for a missing
/// main key, " with no '<path.main>' given", then `": " + takes` where `takes` says what the
/// record takes, and the near names where some are near. With `KeysBeyond::REFUSED`, for a form
/// whose keys are all fixed, every such key counts as a slip.
enum class KeysBeyond : std::uint8_t { JUDGED, REFUSED };
void refuse_slips(const Json& dict, std::string_view path, std::span<const KnownKey> known,
                  std::string_view takes = {}, KeysBeyond beyond = KeysBeyond::JUDGED);

/// A key that a record does not take, given by a slip of the hand.
class UnknownKey : public TypeError {
 public:
  using TypeError::TypeError;
};

/// A value of the wrong kind. It says what the hint of the command line needs: where the value
/// stands, and what it was.
class WrongKind : public TypeError {
 public:
  WrongKind(const std::string& message, std::string path, Json::value_t given)
      : TypeError(message), _path(std::move(path)), _given(given) {}

  /// As "task.timeout" or "items[2]".
  [[nodiscard]] const std::string& path() const { return _path; }
  [[nodiscard]] Json::value_t given() const { return _given; }

 private:
  std::string _path;
  Json::value_t _given;
};

/// Throws the `TypeError` "'<name>' is required".
[[noreturn]] void throw_missing(std::string_view name);

/// Throws the `WrongKind` "'<name>' must be <expected>, not <the kind of value>".
[[noreturn]] void throw_wrong_kind(std::string_view name, std::string_view expected,
                                   const Json& value);

/// These return `value`, or throw `TypeError` when it is of another kind.
const Json& require_object(const Json& value, std::string_view name);
const Json& require_array(const Json& value, std::string_view name);

/// How a `T` is read from JSON. Specialise it to teach `read_as` a new type.
template <typename T>
struct JsonReader;

/// `value` as a `T`; throws `TypeError` with `name` in its text when it is of the wrong kind.
///
/// A text takes only a string. A number also takes true and false; an integer drops a fraction
/// and stops at the ends of its range. A flag takes any value by `is_truthy`, and an optional takes
/// null. A record is read by its static `from_dict`, which is given `name` as the path of its
/// keys.
template <typename T>
T read_as(const Json& value, std::string_view name) {
  return JsonReader<T>::read(value, name);
}

/// The members of a JSON object, seen as named arguments. The object must outlive this view.
class Arguments {
 public:
  /// Throws `TypeError` unless `object` is an object.
  explicit Arguments(const Json& object, std::string_view name = "arguments")
      : _object(&require_object(object, name)) {}
  explicit Arguments(Json&&, std::string_view = {}) = delete;

  [[nodiscard]] bool has(std::string_view name) const { return _object->contains(name); }

  /// Throws `TypeError` when the argument is missing.
  template <typename T>
  [[nodiscard]] T get(std::string_view name) const {
    return read_as<T>(_required(name), name);
  }

  /// `fallback` stands in for a missing argument only, not for null.
  template <typename T>
  [[nodiscard]] T get(std::string_view name, std::type_identity_t<T> fallback) const {
    return has(name) ? get<T>(name) : std::move(fallback);
  }

  /// Overwrites `field` when the argument is there.
  template <typename T>
  void read_into(std::string_view name, T& field) const {
    if (has(name)) field = get<T>(name);
  }

  [[nodiscard]] const Json& json() const { return *_object; }

 private:
  [[nodiscard]] const Json& _required(std::string_view name) const;

  const Json* _object;
};

template <>
struct JsonReader<Json> {
  static Json read(const Json& value, std::string_view /*name*/) { return value; }
};

template <>
struct JsonReader<bool> {
  static bool read(const Json& value, std::string_view /*name*/) { return is_truthy(value); }
};

template <>
struct JsonReader<std::string> {
  static std::string read(const Json& value, std::string_view name);
};

template <>
struct JsonReader<double> {
  static double read(const Json& value, std::string_view name);
};

template <>
struct JsonReader<std::int64_t> {
  static std::int64_t read(const Json& value, std::string_view name);
};

template <>
struct JsonReader<int> {
  static int read(const Json& value, std::string_view name);
};

/// A duration is a number in its own unit: `Seconds` takes seconds, `std::chrono::milliseconds`
/// milliseconds, read as its count's type is.
template <typename Rep, typename Period>
struct JsonReader<std::chrono::duration<Rep, Period>> {
  static std::chrono::duration<Rep, Period> read(const Json& value, std::string_view name) {
    return std::chrono::duration<Rep, Period>(read_as<Rep>(value, name));
  }
};

/// An enumeration's value is its text; another text throws `ValueError`, naming the argument and
/// the valid texts.
template <NamedEnum Enum>
struct JsonReader<Enum> {
  static Enum read(const Json& value, std::string_view name) {
    return enum_value<Enum>(read_as<std::string>(value, name), name);
  }
};

template <typename T>
struct JsonReader<std::optional<T>> {
  static std::optional<T> read(const Json& value, std::string_view name) {
    if (value.is_null()) return std::nullopt;
    return std::make_optional<T>(read_as<T>(value, name));
  }
};

template <typename T>
struct JsonReader<std::vector<T>> {
  static std::vector<T> read(const Json& value, std::string_view name) {
    std::vector<T> items;
    for (const Json& item : require_array(value, name)) {
      items.push_back(
          read_as<T>(item, std::string(name) + "[" + std::to_string(items.size()) + "]"));
    }
    return items;
  }
};

template <typename T>
struct JsonReader<std::map<std::string, T>> {
  static std::map<std::string, T> read(const Json& value, std::string_view name) {
    std::map<std::string, T> items;
    for (const auto& item : require_object(value, name).items()) {
      items.emplace(item.key(), read_as<T>(item.value(), std::string(name) + "." + item.key()));
    }
    return items;
  }
};

template <typename Record>
  requires requires(const Json& dict, std::string_view path) {
    { Record::from_dict(dict, path) } -> std::same_as<Record>;
  }
struct JsonReader<Record> {
  static Record read(const Json& value, std::string_view name) {
    return Record::from_dict(require_object(value, name), name);
  }
};

}  // namespace tavrel
