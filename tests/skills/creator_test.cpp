/*
 * Follows a skill from JSON data through validation to files under .tavrel/skills in the home
 * directory, then into a registry if one is given, and last into the improvement log. The tests
 * check the exact messages and file contents at each step, and that a failure at one step leaves
 * the later ones undone. Most cases take a valid skill from simple() or python() and lay a few
 * changes over it. The log tests damage or block the file and look at what a new creator reads
 * from it. The last ones start separate processes, which share nothing but those files.
 */
#include "tavrel/skills/creator/creator.h"

#include "support/expect.h"
#include "support/log_capture.h"
#include "support/program.h"
#include "support/scratch.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/files.h"
#include "tavrel/base/text.h"
#include "tavrel/platform/process/child_process.h"

namespace tavrel::creator {
namespace {

using test::error_from;
using test::put_file;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// A relative path, so the tests depend on the home directory being the working directory;
// home_dir() / LOG_FILE names the same file.
constexpr const char* LOG_FILE = ".tavrel/improvement_log.json";
// Two lines, which is the count that the messages and the log give, with a letter outside ASCII to
// show that the script is saved byte for byte.
constexpr const char* CODE = "async def run(ctx, params):\n    return {'word': 'é'}\n";

// An empty file name gives the directory itself.
fs::path saved(std::string_view file_name) { return home_dir() / ".tavrel/skills" / file_name; }

/// The copies of a damaged file that were set aside beside it.
std::vector<fs::path> copies_of(const fs::path& file) {
  std::vector<fs::path> copies;
  // The iterator throws if the parent directory does not exist, so call this only once the
  // directory has been made.
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    if (entry.path().native().starts_with(file.native() + ".damaged-")) copies.push_back(entry);
  }
  return copies;
}

/// A valid simple skill, with the members of the JSON text `changes` laid over it.
Json simple(std::string_view changes = "{}") {
  Json data = parse_json(R"({"name": "weather", "description": "Météo", "app": "web",
      "triggers": ["rain"], "required_params": ["city"],
      "steps": [{"operation": "open_url", "description": "Open", "params": {"url": "{{city}}"}}]})");
  // The update replaces whole members at the top level: a change with "steps" puts its own list in
  // place of the old one and merges nothing inside it.
  data.update(parse_json(changes));
  return data;
}

Json python(const Json& changes = Json::object()) {
  Json data{{"type", "python"}, {"name", "greet"}, {"description", "Greets"}, {"code", CODE}};
  data.update(changes);
  return data;
}

// A Creation holds a success flag, a message and a skill. Access by type works because just one of
// them is a string.
std::string message_of(const Creation& creation) { return std::get<std::string>(creation); }

/// The latest entry without its time.
std::string last_entry(const SkillCreator& creator) {
  // Asks for the newest entry alone; at(0) throws if the log is empty.
  Json entry = creator.get_improvement_log(1).at(0);
  EXPECT_THAT(value_text(entry["timestamp"]), MatchesRegex("....-..-.. ..:..:.."));
  entry.erase("timestamp");
  return dump_line(entry);
}

TEST(DynamicSkill, FillsParametersIntoTextsOneAfterAnother) {
  // The operation and the texts inside a list keep their placeholders; only the description and
  // the texts directly in params are filled. The second step is empty, to show the defaults.
  const DynamicSkill skill(SkillBlueprint::from_dict(simple(R"({"steps": [
      {"operation": "{{a}}", "description": "{{a}} {{ a }} {{other}}", "wait_after": null,
       "params": {"text": "{{n}} {{n}} {{t}} {{f}} {{z}}", "list": ["{{n}}"]}, "optional": true},
      {}]})")));
  // The parameters are applied in their order here. "a" turns "{{a}}" into "{{n}}", and "n", which
  // comes later, turns that into 5. "{{ a }}" with spaces and the unknown "{{other}}" stay as they
  // are. Values are written as Python would write them: True, 2.0 and None.
  const auto steps =
      skill.build_steps(parse_json(R"({"a": "{{n}}", "n": 5, "t": true, "f": 2.0, "z": null})"));
  EXPECT_EQ(steps.at(0).to_dict(), parse_json(R"({"description": "5 {{ a }} {{other}}",
      "operation": "{{a}}", "params": {"text": "5 5 True 2.0 None", "list": ["{{n}}"]},
      "wait_after": null, "retry_on_fail": false, "max_retries": 2, "optional": true})"));
  // A missing wait_after becomes 1.0, while the explicit null of the first step stays null.
  EXPECT_EQ(dump_line(steps.at(1).to_dict()),
            R"({"description": "", "operation": "", "params": {}, "wait_after": 1.0, )"
            R"("retry_on_fail": false, "max_retries": 2, "optional": false})");
  // With "n" first, its turn is over before "a" brings in a new "{{n}}", which therefore stays.
  EXPECT_EQ(skill.build_steps({{"n", 5}, {"a", "{{n}}"}}).at(0).description,
            "{{n}} {{ a }} {{other}}");
  EXPECT_THAT(error_from<TypeError>([&] { (void)skill.build_steps(nullptr); }),
              HasSubstr("params"));
}

TEST(SkillCreator, ListsEveryProblemOfABlueprintInOrder) {
  const std::string not_alphanumeric = "Skill name must be alphanumeric with underscores only";
  const std::string undeclared =
      "Step 1: placeholder '{{é}}' not in required_params or optional_params";
  // 64 letters of two bytes each in UTF-8, to show that the limit counts characters and not bytes.
  // substr(8) below takes off four letters, which leaves 60 and makes exactly 64 with "2fa_".
  const std::string longest = replace_all(std::string(64, 'e'), "e", "é");
  // A name may begin with a digit but needs at least one letter or digit, and for a bad character
  // only that problem is listed, even when the name is also too long. In the last case the
  // placeholder problems follow all the others, and "{{é}}" is listed twice because it occurs
  // twice. "{{ x }}" with spaces is not taken for a placeholder, and those in a description or a
  // list are not checked.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {R"({"name": "2fa_)" + longest.substr(8) + R"(", "category": null, "description": " "})", {}},
      {R"({"name": "x)" + longest + "\"}", {"Skill name must be 64 characters or less"}},
      {R"({"name": "-)" + longest + "\"}", {not_alphanumeric}},
      {R"({"name": "___"})", {not_alphanumeric}},
      {R"({"name": "../a"})", {not_alphanumeric}},
      {R"({"name": "a\n"})", {not_alphanumeric}},
      {R"({"name": null, "description": "", "app": "", "category": "Browser", "triggers": [], "steps": []})",
       {"Skill name is required", "Description is required", "App name is required",
        "Invalid category: Browser. Valid: browser, calendar, communication, custom, development, "
        "education, email, files, finance, food, gaming, health, media, messaging, music, "
        "productivity, shopping, social, system, travel, utility",
        "At least one trigger keyword is required", "At least one step is required"}},
      {R"({"optional_params": ["day"], "steps": [{"description": "{{x}}", "params":
           {"a": "{{é}} {{city}} {{day}} {{ x }} {{é}}", "b": ["{{x}}"]}}, {"operation": "fly"}]})",
       {"Step 1: operation is required",
        "Step 2: unknown operation 'fly'. See pc tool for valid operations.",
        "Step 2: description is required", undeclared, undeclared}}};
  for (const auto& [changes, problems] : cases) {
    EXPECT_EQ(SkillCreator::validate_blueprint(SkillBlueprint::from_dict(simple(changes))),
              std::pair(problems.empty(), problems))
        << changes;
  }
}

TEST(SkillCreator, RefusesBadDataWithoutLeavingATrace) {
  SkillCreator creator;
  EXPECT_EQ(
      creator.create_from_dict(simple(R"({"name": "", "steps": []})")),
      Creation(false,
               "Validation failed:\n  - Skill name is required\n  - At least one step is required",
               nullptr));
  // Members of the wrong type come back as a message, unlike data that is no object at all, which
  // throws further down.
  for (const char* changes : {R"({"steps": null})", R"({"steps": [1]})", R"({"name": 5})",
                              R"({"steps": [{"params": null}]})", R"({"category": ["a"]})",
                              R"({"optional_params": null})"}) {
    EXPECT_THAT(message_of(creator.create_from_dict(simple(changes))),
                StartsWith("Invalid skill data: "))
        << changes;
  }
  // Takes its data by value, so the erased member is gone only from the copy it returns.
  const auto without = [](Json data, const char* key) {
    data.erase(key);
    return data;
  };
  // In the first and last case the correct member is missing as well. The message has to name the
  // misspelt one, which tells the caller more than that something is required.
  const std::pair<Json, const char*> slips[] = {
      {without(simple(R"({"stpes": []})"), "steps"), "'data.stpes': did you mean 'steps'?"},
      {simple(R"({"steps": [{"operation": "open_url", "parms": {}}]})"),
       "'data.steps[0].parms': did you mean 'params'?"},
      {without(python({{"cdoe", CODE}}), "code"), "'data.cdoe': did you mean 'code'?"},
  };
  for (const auto& [data, key] : slips) {
    EXPECT_EQ(message_of(creator.create_from_dict(data)),
              std::string("Invalid skill data: Unknown parameter ") + key);
  }
  EXPECT_THROW(creator.create_from_dict(Json::array()), TypeError);
  // The directory has to exist but be empty, as is_empty throws for a missing path.
  EXPECT_TRUE(fs::is_empty(saved("")));

  // Without its directory the file cannot be written. The failed save must not show up in the log
  // either.
  fs::remove(saved(""));
  EXPECT_THAT(message_of(creator.create_from_dict(simple())), StartsWith("Failed to save skill: "));
  EXPECT_TRUE(creator.get_improvement_log().empty());
}

TEST(SkillCreator, SavesRegistersAndLogsEachVersionOfASimpleSkill) {
  SkillCreator creator;
  SkillRegistry registry;
  // Only the exact type "python" makes a Python skill, so "Python" gives a simple one. The version
  // in the data is ignored: there is no earlier file, so the skill starts at 1.
  EXPECT_EQ(message_of(
                creator.create_from_dict(simple(R"({"type": "Python", "version": 7})"), &registry)),
            "Created skill 'weather' v1 (1 steps, category: custom). It's now available for use.");
  Json expected = parse_json(R"({"name": "weather", "description": "Météo", "app": "web",
      "category": "custom", "triggers": ["rain"], "required_params": ["city"], "optional_params": [],
      "dynamic": true, "version": 1, "reason": ""})");
  // The comparison below is of bytes, and the file has the steps at its end, so they are added
  // last.
  expected["steps"] = simple()["steps"];
  EXPECT_EQ(read_bytes(saved("weather.json")), dump_indented(expected));
  EXPECT_EQ(
      last_entry(creator),
      R"({"action": "created", "skill_name": "weather", )"
      R"("reason": "Agent decided to create this skill", "details": {"version": 1, "steps": 1, )"
      R"("category": "custom", "app": "web", "triggers": ["rain"]}, "success": true})");

  // Capturing starts after the first creation, so the list below holds just the lines of the
  // update.
  const test::LogCapture log;
  SkillBlueprint blueprint = SkillBlueprint::from_dict(simple());
  // The blueprint is passed by reference and gets its new version written back. The registry must
  // hold the very skill that is returned, not an equal one.
  const auto [ok, message, skill] = creator.create_skill(blueprint, &registry);
  EXPECT_THAT(message, StartsWith("Updated skill 'weather' v2"));
  EXPECT_EQ(blueprint.version, 2);
  EXPECT_EQ(registry.get("weather"), skill);
  EXPECT_THAT(last_entry(creator), HasSubstr(R"("action": "updated")"));
  EXPECT_THAT(
      log.lines(),
      ElementsAre("info tavrel.skills.creator: Updating existing skill weather to v2",
                  "info tavrel.skills.creator: Saved skill to " + saved("weather.json").native(),
                  "info tavrel.skills.creator: Hot-loaded skill weather into live registry"));
}

TEST(SkillCreator, ContinuesTheVersionOfWhateverFileItReplacesAndKeepsADamagedOneAside) {
  SkillCreator creator;
  const struct {
    const char* earlier;
    std::int64_t version;
    bool damaged;
  } cases[] = {
      {.earlier = R"({"version": 3})", .version = 4, .damaged = false},
      {.earlier = "{}", .version = 2, .damaged = false},
      {.earlier = R"({"version": 2.5})", .version = 3, .damaged = false},
      {.earlier = R"({"version": 3e9})", .version = 3'000'000'001, .damaged = false},
      {.earlier = R"({"version": -2})", .version = 1, .damaged = false},
      {.earlier = R"({"version": 1e300})", .version = 1, .damaged = false},
      {.earlier = R"({"version": "3"})", .version = 1, .damaged = false},
      {.earlier = "{", .version = 1, .damaged = true},
      {.earlier = "[]", .version = 1, .damaged = true},
  };
  for (const auto& [earlier, version, damaged] : cases) {
    // Both kinds of skill keep their data in weather.json, so both have to continue its version.
    for (const Json& data : {simple(), python({{"name", "weather"}})}) {
      // Copies from the round before would spoil the count below.
      for (const fs::path& copy : copies_of(saved("weather.json"))) fs::remove(copy);
      put_file(saved("weather.json"), earlier);
      EXPECT_TRUE(std::get<bool>(creator.create_from_dict(data))) << earlier;
      EXPECT_EQ(parse_json(read_bytes(saved("weather.json")))["version"], version) << earlier;
      const auto copies = copies_of(saved("weather.json"));
      ASSERT_EQ(copies.size(), damaged ? 1 : 0) << earlier;
      // The copy must hold the damaged text unchanged, as the file itself has been replaced by
      // then.
      if (damaged) EXPECT_EQ(read_bytes(copies[0]), earlier);
    }
  }
}

TEST(SkillCreator, LogsNothingWhenTheRegistryFails) {
  struct FullRegistry : SkillRegistry {
    void register_(const Skill& /*skill*/) override { throw std::runtime_error("full"); }
  } registry;
  SkillCreator creator;
  // The skill is saved before it is registered and logged after that, so the file is there but the
  // log has no entry. create_from_dict turns the exception into a message, while
  // load_into_registry lets it through.
  EXPECT_EQ(message_of(creator.create_from_dict(simple(), &registry)), "Invalid skill data: full");
  EXPECT_TRUE(fs::exists(saved("weather.json")));
  EXPECT_TRUE(creator.get_improvement_log().empty());
  EXPECT_EQ(error_from([&] { creator.load_into_registry(registry); }), "full");
}

TEST(SkillCreator, SavesAPythonSkillAsScriptAndMetadata) {
  SkillCreator creator;
  SkillRegistry registry;
  // Here the missing directory is made again, whereas saving a simple skill without it fails.
  fs::remove(saved(""));
  EXPECT_EQ(creator.create_from_dict(python(), &registry),
            Creation(true,
                     "Created Python skill 'greet' v1 (2 lines, category: custom). "
                     "It's now available for use with run_skill.",
                     nullptr));
  // A Python skill is not put into the registry on creation, and no skill object is returned for
  // it; it is run with run_skill.
  EXPECT_EQ(registry.get("greet"), nullptr);
  EXPECT_EQ(read_bytes(saved("greet.py")), CODE);
  EXPECT_EQ(creator.get_skill_source("greet").value_or(nullptr),
            parse_json(R"({"name": "greet", "type": "python",
      "description": "Greets", "app": "python", "category": "custom", "triggers": [],
      "required_params": [], "optional_params": [], "script": "greet.py", "version": 1,
      "reason": "Agent created this Python skill"})"));
  EXPECT_THAT(last_entry(creator),
              HasSubstr(R"("details": {"type": "python", "version": 1, )"
                        R"("category": "custom", "code_lines": 2, "triggers": []})"));

  // A directory under the name of a file makes writing that file fail. "a" fails at its script and
  // "b" at its metadata.
  fs::create_directory(saved("a.py"));
  fs::create_directory(saved("b.json"));
  EXPECT_THAT(message_of(creator.create_from_dict(python({{"name", "a"}}))),
              StartsWith("Failed to save script: "));
  EXPECT_THAT(message_of(creator.create_from_dict(python({{"name", "b"}}))),
              StartsWith("Failed to save metadata: "));
  EXPECT_FALSE(fs::exists(saved("b.py")));  // No new script beside metadata that stayed old.
  // Only "greet" is logged, neither of the two failures.
  EXPECT_EQ(creator.get_improvement_log().size(), 1U);
}

TEST(SkillCreator, ListsEveryProblemOfAPythonSkill) {
  SkillCreator creator;
  // The '|' stands for the line break and dash between problems. The two checks for run look for
  // different texts: a plain "def run(" fails only the first, and "run (" with a space only the
  // second. A syntax error is reported under the script's future name, although no such file has
  // been written.
  const std::vector<std::pair<Json, std::string>> cases{
      {{{"name", ""}, {"code", nullptr}, {"description", ""}},
       "Skill name is required|Python code is required|Description is required|"
       "Code must define 'async def run(ctx, params)'|Code must define a run() function"},
      {{{"name", "../a"}}, "Skill name must be alphanumeric with underscores"},
      {{{"code", "def run(ctx, params): pass"}}, "Code must define 'async def run(ctx, params)'"},
      {{{"code", "async def run (ctx, params): pass"}}, "Code must define a run() function"},
      {{{"code", "async def run(ctx, params): $"}},
       "Syntax error in code: invalid syntax (greet.py, line 1)"}};
  for (const auto& [changes, problems] : cases) {
    EXPECT_EQ(message_of(creator.create_from_dict(python(changes))),
              "Validation failed:\n  - " + replace_all(problems, "|", "\n  - "));
  }
  // Code that is not a text throws, where null above counts as missing.
  EXPECT_THROW(creator.create_from_dict(python({{"code", 5}})), TypeError);
  EXPECT_TRUE(fs::is_empty(saved("")));
}

TEST(SkillCreator, ReadsSavedSkillsByFileNameAndPassesOverBadOnes) {
  // The name in the file differs from the file's own name. The lookup by name goes by the file, so
  // "b" would be needed and "other" finds nothing, but the registry knows the skill as "other".
  put_file(saved("b.json"), R"({"name": "other", "category": "email", "dynamic": true,
      "steps": [{"wait": 1}, {}]})");
  put_file(saved("a.json"), "{}");
  put_file(saved("broken.json"), "{");
  put_file(saved("list.json"), "[]");
  // Steps that are not a list leave this file out of the summaries, but it still loads, under the
  // name of its file.
  put_file(saved("odd.json"), R"({"steps": 5})");
  const SkillCreator creator;
  const test::LogCapture log;

  const auto summaries = creator.list_saved_skills();
  ASSERT_EQ(summaries.size(), 2U);
  EXPECT_EQ(dump_line(summaries[0]),
            R"({"name": "a", "description": "", "app": "", "category": "custom", "version": 1, )"
            R"("triggers": [], "steps_count": 0, "reason": "", "file": ")" +
                saved("a.json").native() + "\"}");
  // The empty step counts too, here and when the skill builds its steps.
  EXPECT_EQ(summaries[1].at("steps_count"), 2);
  for (const char* name : {"other", "broken", "list"})
    EXPECT_FALSE(creator.get_skill_source(name).has_value()) << name;
  // Listing and lookup pass over bad files silently; only loading logs them.
  EXPECT_TRUE(log.lines().empty());

  SkillRegistry registry;
  // These are "a", "other" and "odd". The log lines below follow the order of the file names,
  // which puts "other" from b.json second.
  EXPECT_EQ(creator.load_into_registry(registry), 3U);
  ASSERT_NE(registry.get("other"), nullptr);
  EXPECT_EQ(registry.get("other")->build_steps(Json::object()).size(), 2U);
  EXPECT_THAT(log.lines(),
              ElementsAre(HasSubstr("Loaded saved skill: a v1"), HasSubstr("other v1"),
                          HasSubstr("Failed to load skill from " + saved("broken.json: ").native()),
                          HasSubstr("list.json: "), HasSubstr("odd v1")));
}

TEST(SkillCreator, DeletesOnlyTheRecordAndOnlyInsideItsDirectory) {
  SkillCreator creator;
  SkillRegistry registry;
  creator.create_from_dict(python());
  creator.load_into_registry(registry);
  const fs::path outside = put_file(".tavrel/outside.json", "{}");
  put_file(saved("cut"), "{}");
  // The first two names lead out of the directory. The third ends in a null byte, at which a
  // system call would stop and find the file "cut". The last is longer than the 255 bytes that
  // common file systems allow for a name, so the lookup itself fails, which has to read as not
  // found.
  for (const std::string& name :
       {std::string("../outside"), (outside.parent_path() / "outside").string(),
        std::string("cut\0", 4), std::string(300, 'x')}) {
    EXPECT_FALSE(creator.get_skill_source(name).has_value()) << name;
    EXPECT_EQ(creator.delete_skill(name).second, "Skill '" + name + "' not found");
  }
  // Something that is there but is not a file gives a failure, not a missing skill.
  fs::create_directory(saved("dir.json"));
  EXPECT_THAT(creator.delete_skill("dir").second, StartsWith("Failed to delete: "));

  EXPECT_EQ(creator.delete_skill("greet", &registry),
            std::pair(true, std::string("Deleted skill 'greet'")));
  EXPECT_EQ(registry.get("greet"), nullptr);
  // The script stays, but without its record the skill is unknown, so a second deletion fails.
  EXPECT_TRUE(fs::exists(saved("greet.py")));
  EXPECT_FALSE(creator.delete_skill("greet").first);
  // The failed second deletion adds nothing, so the newest entry is still the successful one.
  EXPECT_EQ(last_entry(creator),
            R"({"action": "deleted", "skill_name": "greet", )"
            R"("reason": "Skill deleted by agent or user", "details": {}, "success": true})");
}

TEST(ImprovementLog, SurvivesARestartAndIsCounted) {
  SkillCreator first;
  // The second "a" is an update, so these four calls create three skills; "weather" below is the
  // fourth. Removing "c" then leaves three active.
  for (const char* name : {"a", "a", "b", "c"})
    first.create_from_dict(python({{"name", name}, {"reason", nullptr}}));
  first.create_from_dict(simple(R"({"category": "email"})"));
  first.delete_skill("c");
  first.log_learning("a", "Slow", {{"seconds", 9}});
  // Details that are not an object are refused before anything is recorded, so the total below
  // stays at 7.
  EXPECT_THROW(first.log_learning("a", "Slow", "text"), TypeError);

  // A second creator knows only what is in the file, as after a restart.
  const SkillCreator second;
  EXPECT_EQ(second.get_improvement_log(), first.get_improvement_log());
  // The newest two entries come oldest first: the deletion, then the lesson.
  EXPECT_EQ(second.get_improvement_log(2).at(0).at("action"), "deleted");
  EXPECT_EQ(second.get_improvement_stats(), parse_json(R"({"total_improvements": 7,
      "skills_created": 4, "skills_updated": 1, "skills_deleted": 1, "learnings_recorded": 1,
      "active_custom_skills": 3, "categories_covered": ["custom", "email"]})"));
}

TEST(ImprovementLog, ADamagedFileIsCopiedAsideOnceBeforeItIsReplaced) {
  // Ends inside an entry that still lacks its reason, so each use below can finish it differently.
  const std::string head = R"([{"timestamp": "", "action": "created", "skill_name": "")";
  put_file(LOG_FILE, head + R"(, "reason": ""}])");
  // This entry is complete with only four members, so each variant below is refused for its own
  // fault and not for lacking details or success.
  EXPECT_EQ(SkillCreator().get_improvement_log().size(), 1U);

  const std::string unknown_action = R"([{"timestamp": "", "action": "made", "skill_name": "", )"
                                     R"("reason": ""}])";
  // In order: text that breaks off, an entry without a reason, an unknown member and an unknown
  // action.
  for (const std::string& damaged :
       {head, head + "}]", head + R"(, "reason": "", "more": 1}])", unknown_action}) {
    fs::remove_all(".tavrel");
    put_file(LOG_FILE, damaged);
    const test::LogCapture log;
    SkillCreator creator;
    EXPECT_THAT(log.lines(), ElementsAre(HasSubstr("Failed to load improvement log: ")));
    creator.log_learning("a", "one");
    // The first lesson replaces the damaged file and sets the copy aside. The second finds a sound
    // file and must not make another. None of the damaged entries are carried over, which leaves
    // two.
    creator.log_learning("a", "two");
    EXPECT_EQ(parse_json(read_bytes(LOG_FILE)).size(), 2U);

    const auto copies = copies_of(home_dir() / LOG_FILE);
    ASSERT_EQ(copies.size(), 1U);
    EXPECT_EQ(read_bytes(copies[0]), damaged);
  }
}

TEST(ImprovementLog, ALessonThatCannotBeStoredIsReportedAndOtherEntriesWaitForTheNext) {
  SkillCreator creator;
  const test::LogCapture log;
  // A directory in the place of the log makes every write to it fail.
  fs::create_directory(LOG_FILE);
  EXPECT_THAT(error_from([&] { creator.log_learning("a", "one"); }),
              StartsWith("Failed to save improvement log: "));
  // The skill itself is stored, so the call succeeds, and the log failure only becomes a log line.
  EXPECT_TRUE(std::get<bool>(creator.create_from_dict(python())));
  EXPECT_THAT(log.lines(), Contains(HasSubstr("Failed to save improvement log: ")));
  fs::remove(LOG_FILE);
  creator.log_learning("a", "two");
  const auto entries = SkillCreator().get_improvement_log();
  // The entry for the creation was kept in memory and written along with "two". The lesson "one"
  // is dropped, as its caller has already been told that it failed.
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0]["action"], "created");
  EXPECT_EQ(entries[1]["reason"], "two");
}

TEST(ImprovementLog, ProcessesThatShareItAndTheSkillsKeepEveryEntryAndVersion) {
  // All six are started before the first is waited for, so that they overlap. If two of them read
  // the same version or log before writing, a version would appear twice or an entry would be
  // lost.
  std::vector<std::unique_ptr<ChildProcess>> creators;
  for (int i = 0; i < 6; ++i) {
    creators.push_back(std::make_unique<ChildProcess>(
        Command{.argv = {installation_dir() / "bin/tavrel", "creator.create_from_dict",
                         "data:=" + dump_line(simple())}}));
  }
  for (const auto& process : creators) EXPECT_EQ(run(process->wait()), 0);
  std::vector<std::int64_t> versions;
  for (const Json& entry : SkillCreator().get_improvement_log()) {
    versions.push_back(entry["details"]["version"]);
  }
  // The versions are sorted because the test does not depend on the order in which the processes
  // got their turn.
  std::ranges::sort(versions);
  EXPECT_THAT(versions, ElementsAre(1, 2, 3, 4, 5, 6));
  EXPECT_EQ(parse_json(read_bytes(saved("weather.json")))["version"], 6);
}

TEST(CreatorCalls, ALessonThatCannotBeStoredFailsTheCall) {
  const auto lesson = test::run_tavrel_on_full_disk(
      {"creator.log_learning", "skill_name=weather", "reason=" + std::string(600, 'r')});
  // The lesson is all that this call had to store, so the command fails, where creating a skill
  // would go on without its log entry.
  EXPECT_EQ(lesson.exit_code, 1);
  EXPECT_THAT(lesson.errors, HasSubstr("Failed to save improvement log: "));
  EXPECT_TRUE(SkillCreator().get_improvement_log().empty());
}

TEST(CreatorCalls, ASkillMadeInOneRunServesTheNext) {
  EXPECT_EQ(
      test::run_tavrel({"creator.create_from_dict", "data:=" + dump_line(simple())}).exit_code, 0);
  // This is a new process, so it can know the skill only from its file. Here "name=" passes a text
  // and "params:=" passes JSON.
  const auto steps =
      test::run_tavrel({"creator.build_steps", "name=weather", R"(params:={"city": "Oslo"})"});
  EXPECT_EQ(parse_json(steps.output).at(0).at("params"), Json({{"url", "Oslo"}}));
  EXPECT_EQ(test::run_tavrel({"creator.delete_skill", "name=weather"}).exit_code, 0);
  // The record is gone after the first deletion, and a skill that is not found makes the command
  // fail.
  EXPECT_EQ(test::run_tavrel({"creator.delete_skill", "name=weather"}).exit_code, 1);
}

}  // namespace
}  // namespace tavrel::creator
