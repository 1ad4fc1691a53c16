/// Chooses the language model for an agent worker or a scheduled job. It calls no model itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavrel/base/ordered_map.h"
#include "tavrel/core/sondrel/catalogue.h"
#include "tavrel/platform/assistant/settings.h"

namespace tavrel::sondrel {

struct ModelUsage {
  std::int64_t calls = 0;
  std::int64_t tokens = 0;
};

/// A model is available when it is enabled and its provider has a key.
class Sondrel {
 public:
  using ModelKey = std::optional<std::string>;

  explicit Sondrel(ModelRoutingConfig config = {},
                   std::shared_ptr<const assistant::SecretsStore> secrets =
                       std::make_shared<assistant::SecretsStore>())
      : _config(std::move(config)), _secrets(std::move(secrets)) {}

  /// A change to it acts on the next call.
  [[nodiscard]] ModelRoutingConfig& config() { return _config; }
  void update_config(ModelRoutingConfig config) { _config = std::move(config); }

  /// Null unless the key names an available model.
  [[nodiscard]] const ModelSpec* get_model(std::string_view model_key) const;

  /// The first that is available of: `model_key`, the configured default, the models that suit the
  /// text's complexity, any enabled model. When none is, Claude Sonnet all the same.
  [[nodiscard]] const ModelSpec& select_for_worker(std::string_view task_description,
                                                   const ModelKey& model_key = {}) const;

  /// Like `select_for_worker`, with the default for jobs and without a line in the log.
  [[nodiscard]] const ModelSpec& select_for_scheduler(std::string_view job_description,
                                                      const ModelKey& model_key = {}) const;

  /// The whole catalogue, with each model's availability, prices and usage.
  [[nodiscard]] Json get_available_models() const;

  /// Counts one call, under any key, for the life of this object.
  void record_usage(const std::string& model_key, std::int64_t tokens);

  /// The keys recorded so far, with their live counters.
  [[nodiscard]] std::vector<std::pair<std::string, std::shared_ptr<const ModelUsage>>>
  get_usage_stats() const {
    return {_usage_stats.begin(), _usage_stats.end()};
  }

  /// "<provider>/<id>" for a known provider, else the bare id.
  static std::string get_litellm_model_string(const ModelSpec& spec);

 private:
  [[nodiscard]] bool _is_enabled(std::string_view model_key) const;
  [[nodiscard]] const ModelSpec& _select_for_complexity(Complexity complexity) const;

  ModelRoutingConfig _config;
  std::shared_ptr<const assistant::SecretsStore> _secrets;
  OrderedMap<std::shared_ptr<ModelUsage>> _usage_stats;
};

}  // namespace tavrel::sondrel
