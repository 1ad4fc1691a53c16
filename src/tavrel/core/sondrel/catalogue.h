/// The models that workers and scheduled jobs may run on, and the user's preferences among them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrel/base/json.h"
#include "tavrel/core/sondrel/complexity.h"

namespace tavrel::sondrel {

/// Its texts are views, which the catalogue's literals outlive.
struct ModelSpec {
  std::string_view id;
  std::string_view provider;
  std::string_view display_name;
  Complexity complexity_tier;
  std::string_view description;
  int max_tokens = 4096;
  bool supports_tools = true;
  bool supports_vision = true;
  double cost_per_1k_input = 0;
  double cost_per_1k_output = 0;

  [[nodiscard]] Json to_dict() const;
};

struct CatalogueEntry {
  std::string_view key;
  ModelSpec spec;
};

extern const std::array<CatalogueEntry, 4> AVAILABLE_MODELS;

/// Null for a key that the catalogue lacks.
const ModelSpec* find_model(std::string_view key);

struct ModelRoutingConfig {
  /// In the order in which they are tried as a last resort. An unknown key never matches.
  std::vector<std::string> enabled_models{"claude-opus", "claude-sonnet", "claude-haiku",
                                          "gpt-5.2"};
  bool cost_conscious = false;
  std::optional<std::string> default_worker_model = "auto";
  std::optional<std::string> default_scheduler_model = "auto";

  [[nodiscard]] Json to_dict() const;

  /// A missing field keeps its default, and a member that names no field is passed over. Throws
  /// `TypeError` for a value of the wrong kind, naming it under `path`.
  static ModelRoutingConfig from_dict(const Json& data, std::string_view path = {});
};

}  // namespace tavrel::sondrel
