/// The side of the core's skill engine that skills see: definitions, steps and the live registry.
///
/// Running the steps is the engine's job. Values are JSON because they are kept exactly as the
/// model wrote them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tavrel/base/fields.h"
#include "tavrel/base/json.h"

namespace tavrel::assistant {

/// One operation of the desktop tool, with its arguments.
struct SkillStep {
  Json description = "";
  Json operation = "";
  Json params = Json::object();
  Json wait_after = 1.0;
  Json retry_on_fail = false;
  Json max_retries = 2;
  Json optional = false;

  [[nodiscard]] Json to_dict() const;

  /// Any value is taken as it is, but `params` must be an object. Other members are passed over,
  /// since a saved skill keeps its steps as they were written. Throws `TypeError`, naming the key
  /// under `path`.
  static SkillStep from_dict(const Json& dict, std::string_view path = {});
};

inline constexpr RecordFields SKILL_STEP_FIELDS{
    RecordRules{.name = "step"},
    field("description", &SkillStep::description)
        .described_as("text")
        .noted("what the step does; must not be empty"),
    field("operation", &SkillStep::operation)
        .described_as("text")
        .noted("one of the operations below"),
    object_field("params", &SkillStep::params)
        .noted("the operation's arguments; {{city}} in a text stands for the parameter city"),
    field("wait_after", &SkillStep::wait_after).described_as("seconds"),
    field("retry_on_fail", &SkillStep::retry_on_fail).described_as("true or false"),
    field("max_retries", &SkillStep::max_retries).described_as("integer"),
    field("optional", &SkillStep::optional).described_as("true or false"),
};

inline Json SkillStep::to_dict() const { return SKILL_STEP_FIELDS.write(*this); }

inline SkillStep SkillStep::from_dict(const Json& dict, std::string_view path) {
  return SKILL_STEP_FIELDS.read_stored(dict, path);
}

/// What a skill says about itself.
struct SkillProfile {
  Json name = "";
  Json description = "";
  Json app = "";
  Json category = "custom";
  Json triggers = Json::array();
  Json required_params = Json::array();
  Json optional_params = Json::array();

  [[nodiscard]] Json to_dict() const {
    return {{"name", name},
            {"description", description},
            {"app", app},
            {"category", category},
            {"triggers", triggers},
            {"required_params", required_params},
            {"optional_params", optional_params}};
  }
};

class SkillDefinition : public SkillProfile {
 public:
  explicit SkillDefinition(SkillProfile profile) : SkillProfile(std::move(profile)) {}
  virtual ~SkillDefinition() = default;

  /// The steps of one run, given the values of its parameters.
  [[nodiscard]] virtual std::vector<SkillStep> build_steps(const Json& params) const = 0;

  [[nodiscard]] virtual Json to_dict() const { return SkillProfile::to_dict(); }
};

/// The skills that are live, by name.
class SkillRegistry {
 public:
  using Skill = std::shared_ptr<const SkillDefinition>;

  virtual ~SkillRegistry() = default;

  /// The skill takes the place of an earlier one of its name.
  virtual void register_(const Skill& skill) { _skills[value_text(skill->name)] = skill; }

  /// An unknown name is no error.
  virtual void unregister(const std::string& name) { _skills.erase(name); }

  /// Null when no skill of that name is live.
  [[nodiscard]] Skill get(std::string_view name) const {
    const auto found = _skills.find(name);
    return found == _skills.end() ? nullptr : found->second;
  }

 private:
  std::map<std::string, Skill, std::less<>> _skills;
};

}  // namespace tavrel::assistant
