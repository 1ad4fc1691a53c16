/*
 * Offers the checking, storing and use of the assistant's skills as calls. Two places hold skills:
 * the creator from get_skill_creator() deals with the saved ones, and a registry, kept in a Lazy
 * here, holds those that are live. Calls that save or delete hand the registry to the creator, so
 * that both can change together. Building steps starts from the registry and falls back on loading
 * the saved skills into it.
 */
#include "tavrel/skills/creator/creator.h"

#include <fmt/format.h>

#include "tavrel/base/errors.h"
#include "tavrel/base/text.h"
#include "tavrel/host/components.h"
#include "tavrel/skills/creator/vocabulary.h"

namespace tavrel::host {
namespace {

using creator::get_skill_creator;
using creator::SkillBlueprint;
using creator::SkillRegistry;

// Without params, build_steps gets an empty object and not a null value.
struct StepValues {
  Json params = Json::object();

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("params", &StepValues::params)};
  }
};

// Has no initial object, unlike the params above: without details, a default-built Json is passed
// to the log.
struct LessonDetails {
  Json details;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("details", &LessonDetails::details)};
  }
};

// How many log entries are given when the caller sets no limit.
struct EntriesShown {
  int limit = creator::LOG_ENTRIES_SHOWN;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("limit", &EntriesShown::limit)};
  }
};

/// `words`, joined by ", " into lines that start with two blanks and end before 100 characters.
std::string wrapped(std::span<const std::string_view> words) {
  std::string text;
  std::string line;
  for (const std::string_view word : words) {
    // The test for an empty line lets a word longer than the limit stand on a line by itself;
    // without it, an empty line would be written before that word.
    if (!line.empty() && line.size() + word.size() + 2 > 98) {
      // A finished line gets its comma here, because the separator that would have joined the next
      // word to it is left out.
      text += "\n  " + line + ",";
      line.clear();
    }
    line += line.empty() ? std::string(word) : fmt::format(", {}", word);
  }
  // The last line has no comma. Without any words, the text is a line break and two blanks.
  return text + "\n  " + line;
}

std::string blueprint_help() {
  using assistant::SKILL_STEP_FIELDS;
  // The help comes from the field descriptions and the vocabulary that the code itself uses, so a
  // new field or operation shows up here without a change to this text.
  return record_help(
             fmt::format("The fields of a simple skill's blueprint, as \"blueprint\" or \"data\".\n"
                         "A missing field takes the value after its '='.\n{}",
                         OTHER_KEYS_HELP),
             SkillBlueprint::described()) +
         "\n\n" +
         record_help(
             "The keys of each of its \"steps\", which the assistant's skill engine runs.\n"
             "A key that names none is refused only as a slip; any other stays in the step,\n"
             "and in the skill's file, and plays no part.",
             SKILL_STEP_FIELDS.describe()) +
         "\n\nThe valid operations of a step, which \"See pc tool for valid operations\" means:" +
         wrapped(creator::Vocabulary::VALID_OPERATIONS) +
         "\n\nThe categories:" + wrapped(creator::Vocabulary::VALID_CATEGORIES) +
         "\n\n"
         R"(A Python skill, for create_from_dict: {"type": "python", "name", "description", "code")"
         "\nand the other fields but steps}. Its code must define async def run(ctx, params); it "
         "is\nsaved as ~/.tavrel/skills/<name>.py, for skarn.run (see `tavrel help skarn`).";
}

/// A skill that an earlier run of the program saved is not live yet.
SkillRegistry::Skill live_skill(SkillRegistry& registry, const std::string& name) {
  // The registry is asked first, so saved skills are loaded only on a miss. That load brings in
  // every saved skill and not just the one named, after which the lookup is repeated.
  if (!registry.get(name)) get_skill_creator().load_into_registry(registry);
  if (auto skill = registry.get(name)) return skill;
  // Reached when the name is missing even after the load, so a caller can use the returned skill
  // without a test for null.
  throw ValueError("Skill '" + name + "' not found");
}

}  // namespace

Component creator_calls(const EventSink& /*events*/) {
  Component calls{
      .name = "creator",
      .summary =
          "Checks, versions and stores the assistant's own skills, and logs what it learns."};
  // No maker is given, unlike a Lazy that needs arguments, as the registry is built without any.
  // The lambdas hold copies of the Lazy, since this local ends with the function.
  const Lazy<SkillRegistry> registry;

  calls
      .add("validate_blueprint", "Lists every problem of a simple skill's blueprint.",
           {"blueprint"}, &creator::SkillCreator::validate_blueprint)
      .fails_when = is_refusal;
  // `&*registry` gives the creator the address of the live registry, so that a skill it saves can
  // be used at once, without a load.
  calls
      .add("create_skill", "Saves a simple skill and makes it live.", {"blueprint"},
           [=](SkillBlueprint blueprint) {
             return get_skill_creator().create_skill(blueprint, &*registry);
           })
      .fails_when = is_refusal;
  // Takes raw JSON where create_skill takes a blueprint, because the "type" in the data decides
  // which kind of skill is made.
  calls
      .add("create_from_dict",
           R"(Saves a simple skill or, with "type": "python" and its "code", a script.)", {"data"},
           [=](const Json& data) { return get_skill_creator().create_from_dict(data, &*registry); })
      .fails_when = is_refusal;
  // Goes through live_skill, so it also works for a skill saved by an earlier run, and throws a
  // ValueError for an unknown name.
  calls.add("build_steps", "Gives a simple skill's steps with the parameters filled in.", {"name"},
            [=](const std::string& name, const StepValues& values) {
              return live_skill(*registry, name)->build_steps(values.params);
            });

  calls.add("load_saved_skills", "Gives every saved skill.", {},
            [] { return get_skill_creator().load_saved_skills(); });
  // This hands over the registry itself, while the call above only gives the saved skills back and
  // leaves the registry as it was.
  calls.add("load_into_registry", "Makes every saved skill live, and counts them.", {},
            [=] { return get_skill_creator().load_into_registry(*registry); });
  calls.add("list_saved_skills", "Gives a summary of each saved skill.", {},
            [] { return get_skill_creator().list_saved_skills(); });
  calls.add("get_skill_source", "Gives the stored record of a skill.", {"name"},
            [](const std::string& name) { return get_skill_creator().get_skill_source(name); });
  // The registry is passed along so that a deleted skill need not stay live until the program
  // ends.
  calls
      .add("delete_skill", "Deletes a saved skill. The script of a Python skill stays.", {"name"},
           [=](const std::string& name) {
             return get_skill_creator().delete_skill(name, &*registry);
           })
      .fails_when = is_refusal;

  // The lesson's details are optional and come in their own record; the call gives no value back.
  calls.add("log_learning", "Notes a lesson about a skill.", {"skill_name", "reason"},
            [](std::string skill_name, const std::string& reason, const LessonDetails& lesson) {
              get_skill_creator().log_learning(std::move(skill_name), reason, lesson.details);
            });
  calls.add(
      "get_improvement_log", "Gives the latest log entries, oldest first.", {},
      [](EntriesShown shown) { return get_skill_creator().get_improvement_log(shown.limit); });
  calls.add("get_improvement_stats", "Counts the log entries and the saved skills.", {},
            [] { return get_skill_creator().get_improvement_stats(); });
  // The function itself is stored, not its text, so the help is put together when it is asked for.
  calls.more_help = blueprint_help;
  return calls;
}

}  // namespace tavrel::host
