/// Settings that come from the process's environment.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace tavrel {

/// Nothing for a variable that is unset or empty.
inline std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return value;
}

}  // namespace tavrel
