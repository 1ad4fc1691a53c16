/// What the components ask of the assistant's settings: where its files lie, and which keys it has.
#pragma once

#include <string_view>

#include "tavrel/base/environment.h"
#include "tavrel/base/paths.h"

namespace tavrel::assistant {

/// The directory of the assistant's own files. It may not exist yet.
inline fs::path tavrel_dir() { return home_dir() / ".tavrel"; }

/// Knows which providers have an API key. This one looks in the environment, anew at every call.
class SecretsStore {
 public:
  virtual ~SecretsStore() = default;

  [[nodiscard]] virtual bool has_key(std::string_view provider) const {
    return (provider == "anthropic" && environment_variable("ANTHROPIC_API_KEY")) ||
           (provider == "openai" && environment_variable("OPENAI_API_KEY"));
  }
};

}  // namespace tavrel::assistant
