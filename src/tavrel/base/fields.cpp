#include "tavrel/base/fields.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "tavrel/base/errors.h"

namespace tavrel {

std::string key_path(std::string_view path, std::string_view key) {
  return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
}

void refuse_unknown_keys(const Json& dict, std::string_view path,
                         std::span<const std::string_view> keys) {
  for (const auto& item : dict.items()) {
    if (std::ranges::find(keys, item.key()) == keys.end()) {
      throw TypeError(fmt::format("Unknown parameter '{}'", key_path(path, item.key())));
    }
  }
}

void require_whole_number(const Json& value, std::string_view path) {
  if (!value.is_number() || std::fmod(value.get<double>(), 1) != 0) {
    throw_wrong_kind(path, "an integer", value);
  }
}

}  // namespace tavrel
