#include "tavrel/skills/creator/validation.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "tavrel/base/arguments.h"
#include "tavrel/base/regex.h"
#include "tavrel/base/text.h"
#include "tavrel/platform/python/syntax.h"
#include "tavrel/skills/creator/vocabulary.h"

namespace tavrel::creator {
namespace {

constexpr std::size_t MOST_NAME_CHARS = 64;
constexpr const char* NAME_REQUIRED = "Skill name is required";
constexpr const char* DESCRIPTION_REQUIRED = "Description is required";

std::string name_of(const SkillBlueprint& skill) {
  return is_truthy(skill.name) ? read_as<std::string>(skill.name, "name") : "";
}

/// This is also what makes a name safe as the stem of a file name.
bool is_alphanumeric(std::string_view name) {
  static const Regex LETTERS_AND_DIGITS(R"(\A_*+[\p{L}\p{N}][\p{L}\p{N}_]*+\z)");
  return LETTERS_AND_DIGITS.found_in(name);
}

bool is_among(std::span<const std::string_view> words, const Json& value, std::string_view name) {
  if (value.is_structured()) throw_wrong_kind(name, "a text", value);
  return std::ranges::find(words, value_text(value)) != words.end();
}

void check_name(const std::string& name, Problems& problems) {
  if (name.empty()) {
    problems.emplace_back(NAME_REQUIRED);
  } else if (!is_alphanumeric(name)) {
    problems.emplace_back("Skill name must be alphanumeric with underscores only");
  } else if (char_count(name) > MOST_NAME_CHARS) {
    problems.push_back(fmt::format("Skill name must be {} characters or less", MOST_NAME_CHARS));
  }
}

void check_category(const Json& category, Problems& problems) {
  if (!is_truthy(category) || is_among(Vocabulary::VALID_CATEGORIES, category, "category")) return;
  problems.push_back(fmt::format("Invalid category: {}. Valid: {}", value_text(category),
                                 join(Vocabulary::VALID_CATEGORIES, ", ")));
}

void check_step(const Json& step, std::size_t number, Problems& problems) {
  const Json& operation = member(require_object(step, "step"), "operation");
  if (!is_truthy(operation)) {
    problems.push_back(fmt::format("Step {}: operation is required", number));
  } else if (!is_among(Vocabulary::VALID_OPERATIONS, operation, "step.operation")) {
    problems.push_back(
        fmt::format("Step {}: unknown operation '{}'. See pc tool for valid operations.", number,
                    value_text(operation)));
  }
  if (!is_truthy(member(step, "description"))) {
    problems.push_back(fmt::format("Step {}: description is required", number));
  }
}

/// The names of the placeholders in a step's text arguments, repeats included.
std::vector<std::string> placeholders_of(const Json& step) {
  static const Regex PLACEHOLDER(R"(\{\{([\p{L}\p{N}_]+)\}\})");
  std::vector<std::string> names;
  if (!step.contains("params")) return names;
  for (const Json& value : require_object(step.at("params"), "step.params")) {
    if (!value.is_string()) continue;
    const auto& text = value.get_ref<const std::string&>();
    for (auto found = PLACEHOLDER.search(text); found;
         found = PLACEHOLDER.search(text, found->end)) {
      names.emplace_back(found->groups[1]);
    }
  }
  return names;
}

void check_placeholders(const SkillBlueprint& blueprint, Problems& problems) {
  const Json& required = require_array(blueprint.required_params, "required_params");
  const Json& optional = require_array(blueprint.optional_params, "optional_params");
  const auto holds = [](const Json& names, const Json& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (std::size_t i = 0; i < blueprint.steps.size(); ++i) {
    for (const std::string& name : placeholders_of(blueprint.steps[i])) {
      if (holds(required, name) || holds(optional, name)) continue;
      problems.push_back(
          fmt::format("Step {}: placeholder '{}' not in required_params or optional_params", i + 1,
                      "{{" + name + "}}"));
    }
  }
}

}  // namespace

Problems blueprint_problems(const SkillBlueprint& blueprint) {
  Problems problems;
  const auto require = [&](const Json& value, const char* problem) {
    if (!is_truthy(value)) problems.emplace_back(problem);
  };
  check_name(name_of(blueprint), problems);
  require(blueprint.description, DESCRIPTION_REQUIRED);
  require(blueprint.app, "App name is required");
  check_category(blueprint.category, problems);
  require(blueprint.triggers, "At least one trigger keyword is required");
  require(require_array(blueprint.steps, "steps"), "At least one step is required");
  for (std::size_t i = 0; i < blueprint.steps.size(); ++i)
    check_step(blueprint.steps[i], i + 1, problems);
  check_placeholders(blueprint, problems);
  return problems;
}

Problems python_skill_problems(const SkillBlueprint& skill, const std::string& code) {
  Problems problems;
  const auto require = [&](bool holds, const char* problem) {
    if (!holds) problems.emplace_back(problem);
  };
  const std::string name = name_of(skill);
  require(!name.empty(), NAME_REQUIRED);
  require(name.empty() || is_alphanumeric(name),
          "Skill name must be alphanumeric with underscores");
  require(!code.empty(), "Python code is required");
  require(is_truthy(skill.description), DESCRIPTION_REQUIRED);
  require(contains(code, "async def run"), "Code must define 'async def run(ctx, params)'");
  require(contains(code, "def run("), "Code must define a run() function");
  if (code.empty()) return problems;

  if (const auto error = python::check_syntax(code, name + ".py")) {
    problems.push_back("Syntax error in code: " + error->text);
  }
  return problems;
}

}  // namespace tavrel::creator
