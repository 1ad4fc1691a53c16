/*
 * Holds the fixed table of models that work can be given to, and turns model specs and the routing
 * settings into JSON. `find_model` looks a model up by its short key, while the settings go both
 * ways through one list of fields, so that reading and writing agree on the names.
 */
#include "tavrel/core/sondrel/catalogue.h"

#include <algorithm>

#include "tavrel/base/fields.h"

namespace tavrel::sondrel {

// The key is what `find_model` matches; `id` may differ from it, as in the first three entries.
// Members not set here, such as `max_tokens`, keep the defaults of `ModelSpec`. Costs are per 1000
// tokens: at 0.003 and 0.015, 2000 in and 1000 out cost 0.006 + 0.015 = 0.021.
constexpr std::array<CatalogueEntry, 4> AVAILABLE_MODELS{{
    {"claude-opus",
     {.id = "claude-opus-4-6",
      .provider = "anthropic",
      .display_name = "Claude Opus",
      .complexity_tier = Complexity::COMPLEX,
      .description = "Most intelligent. Best for complex reasoning, architecture, deep analysis, "
                     "long-form writing.",
      .cost_per_1k_input = 0.015,
      .cost_per_1k_output = 0.075}},
    {"claude-sonnet",
     {.id = "claude-sonnet-4-6",
      .provider = "anthropic",
      .display_name = "Claude Sonnet",
      .complexity_tier = Complexity::MODERATE,
      .description = "Balanced intelligence and speed. Good for most tasks.",
      .cost_per_1k_input = 0.003,
      .cost_per_1k_output = 0.015}},
    {"claude-haiku",
     {.id = "claude-haiku-4-5",
      .provider = "anthropic",
      .display_name = "Claude Haiku",
      .complexity_tier = Complexity::SIMPLE,
      .description =
          "Fastest and cheapest. Great for summaries, lookups, classification, simple tasks.",
      .cost_per_1k_input = 0.00025,
      .cost_per_1k_output = 0.00125}},
    {"gpt-5.2",
     {.id = "gpt-5.2",
      .provider = "openai",
      .display_name = "GPT-5.2",
      .complexity_tier = Complexity::COMPLEX,
      .description = "OpenAI's most capable model. Alternative for complex tasks.",
      .cost_per_1k_input = 0.005,
      .cost_per_1k_output = 0.015}},
}};

namespace {

// A setting missing from this list would be neither written nor read back.
constexpr RecordFields ROUTING_FIELDS{
    RecordRules{.name = "config"},
    field("enabled_models", &ModelRoutingConfig::enabled_models),
    field("cost_conscious", &ModelRoutingConfig::cost_conscious),
    field("default_worker_model", &ModelRoutingConfig::default_worker_model),
    field("default_scheduler_model", &ModelRoutingConfig::default_scheduler_model),
};

}  // namespace

// The key must match exactly. The pointer leads into the constant table, so it stays valid and
// nobody frees it; an unknown key gives null.
const ModelSpec* find_model(std::string_view key) {
  const auto* const found = std::ranges::find(AVAILABLE_MODELS, key, &CatalogueEntry::key);
  return found == AVAILABLE_MODELS.end() ? nullptr : &found->spec;
}

// Writes the tier as its text rather than its number.
Json ModelSpec::to_dict() const {
  return {{"id", id},
          {"provider", provider},
          {"display_name", display_name},
          {"complexity_tier", enum_text(complexity_tier)},
          {"description", description},
          {"max_tokens", max_tokens},
          {"supports_tools", supports_tools},
          {"supports_vision", supports_vision},
          {"cost_per_1k_input", cost_per_1k_input},
          {"cost_per_1k_output", cost_per_1k_output}};
}

Json ModelRoutingConfig::to_dict() const { return ROUTING_FIELDS.write(*this); }

ModelRoutingConfig ModelRoutingConfig::from_dict(const Json& data, std::string_view path) {
  return ROUTING_FIELDS.read_stored(data, path);
}

}  // namespace tavrel::sondrel
