#include "tavrel/base/arguments.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "tavrel/base/errors.h"

namespace tavrel {
namespace {

std::string_view kind_of(const Json& value) {
  if (value.is_string()) return "a text";
  if (value.is_number()) return "a number";
  if (value.is_boolean()) return "a boolean";
  if (value.is_array()) return "an array";
  if (value.is_object()) return "an object";
  return "null";
}

template <typename Integer>
Integer read_integer(const Json& value, std::string_view name) {
  using Limits = std::numeric_limits<Integer>;
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (!value.is_number()) throw_wrong_kind(name, "an integer", value);
  const auto roughly = value.get<double>();
  if (roughly >= static_cast<double>(Limits::max())) return Limits::max();
  if (roughly > static_cast<double>(Limits::min())) return value.get<Integer>();
  return Limits::min();
}

}  // namespace

void throw_wrong_kind(std::string_view name, std::string_view expected, const Json& value) {
  throw TypeError(fmt::format("'{}' must be {}, not {}", name, expected, kind_of(value)));
}

const Json& require_object(const Json& value, std::string_view name) {
  if (!value.is_object()) throw_wrong_kind(name, "an object", value);
  return value;  // NOLINT(bugprone-return-const-ref-from-parameter): passing it on is the job.
}

const Json& require_array(const Json& value, std::string_view name) {
  if (!value.is_array()) throw_wrong_kind(name, "an array", value);
  return value;  // NOLINT(bugprone-return-const-ref-from-parameter): passing it on is the job.
}

void Arguments::allow_only(std::span<const std::string_view> known) const {
  for (const auto& item : _object->items()) {
    if (std::ranges::find(known, item.key()) == known.end()) {
      throw TypeError(fmt::format("Unknown parameter '{}'", item.key()));
    }
  }
}

const Json& Arguments::_required(std::string_view name) const {
  if (!has(name)) throw TypeError(fmt::format("'{}' is required", name));
  return member(*_object, name);
}

std::string JsonReader<std::string>::read(const Json& value, std::string_view name) {
  if (!value.is_string()) throw_wrong_kind(name, "a text", value);
  return value.get<std::string>();
}

double JsonReader<double>::read(const Json& value, std::string_view name) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (!value.is_number()) throw_wrong_kind(name, "a number", value);
  return value.get<double>();
}

std::int64_t JsonReader<std::int64_t>::read(const Json& value, std::string_view name) {
  return read_integer<std::int64_t>(value, name);
}

int JsonReader<int>::read(const Json& value, std::string_view name) {
  return read_integer<int>(value, name);
}

}  // namespace tavrel
