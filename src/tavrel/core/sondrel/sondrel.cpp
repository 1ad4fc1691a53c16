#include "tavrel/core/sondrel/sondrel.h"

#include <algorithm>

#include "tavrel/base/log.h"
#include "tavrel/base/text.h"

namespace tavrel::sondrel {
namespace {

constexpr Logger LOG{"tavrel.sondrel"};

/// The keys to try for a simple, a moderate and a complex task.
using Preferences = std::array<std::array<std::string_view, 3>, 3>;

constexpr Preferences USUAL{{
    {"claude-haiku", "claude-sonnet", "gpt-5.2"},
    {"claude-sonnet", "claude-haiku", "gpt-5.2"},
    {"claude-opus", "claude-sonnet", "gpt-5.2"},
}};

constexpr Preferences COST_CONSCIOUS{{
    {"claude-haiku", "claude-sonnet", "gpt-5.2"},
    {"claude-haiku", "claude-sonnet", "gpt-5.2"},
    {"claude-sonnet", "claude-haiku", "gpt-5.2"},
}};

/// The key, or the empty text when it leaves the choice open.
std::string_view named_key(const Sondrel::ModelKey& key) {
  return key && *key != "auto" ? *key : std::string_view();
}

}  // namespace

const ModelSpec* Sondrel::get_model(std::string_view model_key) const {
  const ModelSpec* spec = find_model(model_key);
  const bool available =
      spec != nullptr && _is_enabled(model_key) && _secrets->has_key(spec->provider);
  return available ? spec : nullptr;
}

const ModelSpec& Sondrel::select_for_worker(std::string_view task_description,
                                            const ModelKey& model_key) const {
  const auto log_choice = [&](const ModelSpec& spec, std::string_view reason) {
    LOG.info("Worker model ({}): {} for '{}'", reason, spec.display_name,
             first_chars(task_description, 50));
  };
  if (const std::string_view key = named_key(model_key); !key.empty()) {
    if (const ModelSpec* spec = get_model(key)) {
      log_choice(*spec, "explicit");
      return *spec;
    }
    LOG.warning("Requested model '{}' not available, falling back to auto", key);
  }
  if (const ModelSpec* spec = get_model(named_key(_config.default_worker_model))) {
    log_choice(*spec, "default");
    return *spec;
  }
  const Complexity complexity = classify_complexity(task_description, /*tool_count=*/0);
  const ModelSpec& spec = _select_for_complexity(complexity);
  log_choice(spec, fmt::format("auto [{}]", enum_text(complexity)));
  return spec;
}

const ModelSpec& Sondrel::select_for_scheduler(std::string_view job_description,
                                               const ModelKey& model_key) const {
  for (const auto key : {named_key(model_key), named_key(_config.default_scheduler_model)}) {
    if (const ModelSpec* spec = get_model(key)) return *spec;
  }
  return _select_for_complexity(classify_complexity(job_description, /*tool_count=*/0));
}

Json Sondrel::get_available_models() const {
  Json listing = Json::array();
  for (const auto& [key, spec] : AVAILABLE_MODELS) {
    const auto usage = _usage_stats.get(key);
    listing.push_back({{"key", key},
                       {"id", spec.id},
                       {"provider", spec.provider},
                       {"display_name", spec.display_name},
                       {"description", spec.description},
                       {"complexity_tier", enum_text(spec.complexity_tier)},
                       {"enabled", _is_enabled(key)},
                       {"available", get_model(key) != nullptr},
                       {"cost_per_1k_input", spec.cost_per_1k_input},
                       {"cost_per_1k_output", spec.cost_per_1k_output},
                       {"calls", usage ? usage->calls : 0},
                       {"tokens", usage ? usage->tokens : 0}});
  }
  return listing;
}

void Sondrel::record_usage(const std::string& model_key, std::int64_t tokens) {
  auto usage = _usage_stats.get(model_key);
  if (!usage) {
    usage = std::make_shared<ModelUsage>();
    _usage_stats.put(model_key, usage);
  }
  ++usage->calls;
  usage->tokens += tokens;
}

std::string Sondrel::get_litellm_model_string(const ModelSpec& spec) {
  const bool known = spec.provider == "anthropic" || spec.provider == "openai";
  return known ? fmt::format("{}/{}", spec.provider, spec.id) : std::string(spec.id);
}

bool Sondrel::_is_enabled(std::string_view model_key) const {
  return std::ranges::count(_config.enabled_models, model_key) > 0;
}

const ModelSpec& Sondrel::_select_for_complexity(Complexity complexity) const {
  const Preferences& preferences = _config.cost_conscious ? COST_CONSCIOUS : USUAL;
  for (const std::string_view key : preferences.at(static_cast<std::size_t>(complexity))) {
    if (const ModelSpec* spec = get_model(key)) return *spec;
  }
  for (const std::string& key : _config.enabled_models) {
    if (const ModelSpec* spec = get_model(key)) return *spec;
  }
  return *find_model("claude-sonnet");
}

}  // namespace tavrel::sondrel
