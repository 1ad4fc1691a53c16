#include "tavrel/base/arguments.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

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

/// How many letters must be put in, left out, changed or swapped with their neighbour to make `b`
/// of `a`. A swap counts as one, since "raed" for "read" is a single slip.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string_view> nearest_name(std::string_view name,
                                             std::span<const std::string_view> candidates) {
  // A third of the letters may be wrong, so that a short name does not match any other.
  const std::size_t most = name.size() / 3;
  std::optional<std::string_view> nearest;
  std::size_t best = most + 1;
  for (const std::string_view candidate : candidates) {
    // Each letter that one name has beyond the other is an edit, so a name much longer than every
    // candidate is answered at once, without a search that costs the product of the lengths.
    const std::size_t beyond = name.size() > candidate.size() ? name.size() - candidate.size()
                                                              : candidate.size() - name.size();
    if (beyond >= best) continue;
    const std::size_t distance = edit_distance(name, candidate);
    if (distance < best) {
      best = distance;
      nearest = candidate;
    }
  }
  return nearest;
}

std::optional<std::string> did_you_mean(std::string_view name,
                                        std::span<const std::string_view> candidates) {
  const auto nearest = nearest_name(name, candidates);
  if (!nearest) return std::nullopt;
  return fmt::format("did you mean '{}'?", *nearest);
}

std::string with_valid_names(std::string_view message, std::string_view name,
                             std::span<const std::string_view> candidates) {
  const auto hint = did_you_mean(name, candidates);
  return fmt::format("{}; {}", message,
                     hint ? *hint : fmt::format("valid: {}", fmt::join(candidates, ", ")));
}

void throw_missing(std::string_view name) {
  throw TypeError(fmt::format("'{}' is required", name));
}

void throw_wrong_kind(std::string_view name, std::string_view expected, const Json& value) {
  throw WrongKind(fmt::format("'{}' must be {}, not {}", name, expected, kind_of(value)),
                  std::string(name), value.type());
}

const Json& require_object(const Json& value, std::string_view name) {
  if (!value.is_object()) throw_wrong_kind(name, "an object", value);
  return value;  // NOLINT(bugprone-return-const-ref-from-parameter): passing it on is the job.
}

const Json& require_array(const Json& value, std::string_view name) {
  if (!value.is_array()) throw_wrong_kind(name, "an array", value);
  return value;  // NOLINT(bugprone-return-const-ref-from-parameter): passing it on is the job.
}

std::string key_path(std::string_view path, std::string_view key) {
  return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
}

namespace {

/// The keys of `lacking` that `key` is near, by the rule of `refuse_slips`.
std::vector<std::string_view> near_keys(std::string_view key,
                                        std::span<const std::string_view> lacking) {
  if (const auto nearest = nearest_name(key, lacking)) return {*nearest};
  std::vector<std::string_view> near;
  if (key.empty()) return near;
  for (const std::string_view each : lacking) {
    if (each.starts_with(key)) near.push_back(each);
  }
  if (!near.empty()) return near;
  // A short key keeps the first letter of the one it stands for: "y" is no slip for "x".
  constexpr std::size_t SHORT = 3;
  for (const std::string_view each : lacking) {
    // The check of the lengths keeps a long key from a search that costs their product.
    if (each.size() <= SHORT && key.size() <= SHORT + 1 && key.front() == each.front() &&
        edit_distance(key, each) == 1) {
      return {each};
    }
  }
  return near;
}

/// "did you mean 'a'?", or "did you mean 'a', 'b' or 'c'?" for several.
std::string did_you_mean_one_of(std::span<const std::string_view> names) {
  std::vector<std::string> quoted;
  for (const std::string_view name : names) quoted.push_back(fmt::format("'{}'", name));
  const std::string last = quoted.back();
  quoted.pop_back();
  return quoted.empty() ? fmt::format("did you mean {}?", last)
                        : fmt::format("did you mean {} or {}?", fmt::join(quoted, ", "), last);
}

/// What a record lacks of the keys that it takes.
struct Lacking {
  std::vector<std::string_view> keys;
  bool needed = false;
  std::optional<std::string_view> main;  ///< The first main key that it lacks.
};

Lacking lacking_in(const Json& dict, std::span<const KnownKey> known) {
  Lacking lacking;
  for (const KnownKey& each : known) {
    if (dict.contains(each.key)) continue;
    lacking.keys.push_back(each.key);
    lacking.needed = lacking.needed || each.needed;
    if (each.main && !lacking.main) lacking.main = each.key;
  }
  return lacking;
}

/// The text of `refuse_slips`: the key, the missing main key where one is, what the record
/// takes, and the hint.
std::string slip_text(std::string_view path, std::string_view key, std::string_view without,
                      std::string_view takes, const std::optional<std::string>& hint) {
  std::string error = fmt::format("Unknown parameter '{}'", key_path(path, key));
  if (!without.empty()) {
    fmt::format_to(std::back_inserter(error), " with no '{}' given", key_path(path, without));
  }
  if (!takes.empty()) fmt::format_to(std::back_inserter(error), ": {}", takes);
  if (hint) fmt::format_to(std::back_inserter(error), "{} {}", takes.empty() ? ":" : ";", *hint);
  return error;
}

}  // namespace

void refuse_slips(const Json& dict, std::string_view path, std::span<const KnownKey> known,
                  std::string_view takes, KeysBeyond beyond) {
  const Lacking lacking = lacking_in(dict, known);
  std::optional<std::string_view> first_other;
  for (const auto& item : dict.items()) {
    if (std::ranges::find(known, item.key(), &KnownKey::key) != known.end()) continue;
    const auto near = near_keys(item.key(), lacking.keys);
    if (!near.empty()) {
      throw UnknownKey(slip_text(path, item.key(), {}, takes, did_you_mean_one_of(near)));
    }
    if (!first_other) first_other = item.key();
  }
  if (!first_other) return;
  if (lacking.needed || beyond == KeysBeyond::REFUSED) {
    throw UnknownKey(slip_text(path, *first_other, {}, takes, std::nullopt));
  }
  if (lacking.main) throw UnknownKey(slip_text(path, *first_other, *lacking.main, takes, {}));
}

const Json& Arguments::_required(std::string_view name) const {
  if (!has(name)) throw_missing(name);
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
