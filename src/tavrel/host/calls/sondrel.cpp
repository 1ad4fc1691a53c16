#include "tavrel/core/sondrel/sondrel.h"

#include <fmt/format.h>

#include "tavrel/host/components.h"

namespace tavrel::host {
namespace {

using sondrel::ModelRoutingConfig;
using sondrel::Sondrel;

/// The model to prefer while it is available.
struct ModelChoice {
  Sondrel::ModelKey model_key;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("model_key", &ModelChoice::model_key)};
  }
};

struct ToolCount {
  int tool_count = 0;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("tool_count", &ToolCount::tool_count)};
  }
};

struct Tokens {
  std::int64_t tokens = 0;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("tokens", &Tokens::tokens)};
  }
};

Json usage_stats(const Sondrel& router) {
  Json stats = Json::object();
  for (const auto& [key, usage] : router.get_usage_stats()) {
    stats[key] = {{"calls", usage->calls}, {"tokens", usage->tokens}};
  }
  return stats;
}

/// A model's description as a caller gives it, whose texts it owns. The first four fields are
/// required, and the tier must be one of them.
struct GivenModel {
  std::string id;
  std::string provider;
  std::string display_name;
  sondrel::Complexity complexity_tier{};
  std::string description;
  int max_tokens = sondrel::ModelSpec{}.max_tokens;
  bool supports_tools = sondrel::ModelSpec{}.supports_tools;
  bool supports_vision = sondrel::ModelSpec{}.supports_vision;
  double cost_per_1k_input = sondrel::ModelSpec{}.cost_per_1k_input;
  double cost_per_1k_output = sondrel::ModelSpec{}.cost_per_1k_output;

  static GivenModel from_dict(const Json& dict, std::string_view path);
  static Json described();
};

constexpr RecordFields GIVEN_MODEL_FIELDS{
    RecordRules{.name = "spec"},
    field("id", &GivenModel::id).required(),
    field("provider", &GivenModel::provider).required(),
    field("display_name", &GivenModel::display_name).required(),
    field("complexity_tier", &GivenModel::complexity_tier).required(),
    field("description", &GivenModel::description),
    field("max_tokens", &GivenModel::max_tokens),
    field("supports_tools", &GivenModel::supports_tools),
    field("supports_vision", &GivenModel::supports_vision),
    field("cost_per_1k_input", &GivenModel::cost_per_1k_input),
    field("cost_per_1k_output", &GivenModel::cost_per_1k_output),
};

GivenModel GivenModel::from_dict(const Json& dict, std::string_view path) {
  return GIVEN_MODEL_FIELDS.read(dict, path);
}

Json GivenModel::described() { return GIVEN_MODEL_FIELDS.describe(); }

std::string prefixed_name(const GivenModel& spec) {
  return Sondrel::get_litellm_model_string({.id = spec.id, .provider = spec.provider});
}

}  // namespace

Component sondrel_calls(const EventSink& /*events*/) {
  Component calls{.name = "sondrel", .summary = "Chooses the model for a worker or a job."};
  const Lazy<Sondrel> router;

  calls.add("select_for_worker", "Chooses the model for an agent worker.", {"task_description"},
            [=](const std::string& text, const ModelChoice& choice) {
              return router->select_for_worker(text, choice.model_key);
            });
  calls.add("select_for_scheduler", "Chooses the model for a scheduled job.", {"job_description"},
            [=](const std::string& text, const ModelChoice& choice) {
              return router->select_for_scheduler(text, choice.model_key);
            });
  calls.add("classify_complexity", "Tells whether a task is simple, moderate or complex.",
            {"prompt"}, [](const std::string& prompt, ToolCount tools) {
              return enum_text(sondrel::classify_complexity(prompt, tools.tool_count));
            });
  calls.add("get_model", "Gives a model, if it is enabled and its provider has a key.",
            {"model_key"}, [=](const std::string& key) { return router->get_model(key); });
  calls.add("get_available_models", "Lists the catalogue, with availability, prices and usage.", {},
            [=] { return router->get_available_models(); });
  calls.add("get_litellm_model_string", "Gives a model's name with its provider in front.",
            {"spec"}, prefixed_name);
  calls.add("config", "Gives the routing preferences.", {}, [=] { return router->config(); });
  calls.add("update_config", "Replaces the routing preferences until the program ends.", {"config"},
            [=](ModelRoutingConfig config) { router->update_config(std::move(config)); });
  calls.add("record_usage", "Counts one call of a model.", {"model_key"},
            [=](const std::string& key, Tokens used) { router->record_usage(key, used.tokens); });
  calls.add("get_usage_stats", "Gives the calls and tokens of each model.", {},
            [=] { return usage_stats(*router); });
  calls.more_help = [] {
    return record_help(fmt::format("The fields of a model, as \"spec\".\n"
                                   "A missing field takes the value after its '='.\n{}",
                                   OTHER_KEYS_HELP),
                       GivenModel::described());
  };
  return calls;
}

}  // namespace tavrel::host
