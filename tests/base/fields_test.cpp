/*
 * Exercises tables of fields that convert structs to JSON and back, describe themselves and refuse
 * bad input. Several small structs each have a table that ties keys to members and marks some
 * fields with extra rules. The tests feed JSON texts through the reading methods and compare the
 * result, or the exact error message with its path. The strictness depends on the method as well
 * as on the table: what a caller may not pass can still be accepted from the store.
 */
#include "tavrel/base/fields.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "support/expect.h"
#include "tavrel/base/errors.h"

namespace tavrel::test {
namespace {

enum class Shade : std::uint8_t { LIGHT, DARK };
constexpr EnumTexts<2> texts_of(Shade /*shade*/) { return {"shade", {"light", "dark"}}; }

// Has one member for each kind of value under test. The initializers matter: they are the defaults
// that a description shows and that a read of an empty object gives.
struct Sample {
  std::string name = "n";
  std::int64_t count = 0;
  double ratio = 0.5;
  bool on = false;
  std::optional<std::string> note;
  Shade shade = Shade::LIGHT;
  Json extra = Json::object();
};

constexpr RecordRules LOOSE{.name = "sample"};
constexpr RecordRules EXACT{.name = "sample", .exact = true};

// One table for both sets of rules. The parameter is a reference, so the rules must be objects
// with static storage, as the two constants above are.
template <const RecordRules& Rules>
constexpr RecordFields SAMPLE_FIELDS{
    Rules,
    field("name", &Sample::name).made_anew("a new name"),
    field("count", &Sample::count),
    field("ratio", &Sample::ratio),
    field("on", &Sample::on),
    field("note", &Sample::note).noted("free text"),
    field("shade", &Sample::shade),
    object_field("extra", &Sample::extra),
};

TEST(RecordFields, WriteInTheOrderOfTheTableAndReadBackWhatTheyWrote) {
  const Sample sample{.count = 3, .note = "x", .shade = Shade::DARK, .extra = {{"k", 1}}};
  const Json dict = SAMPLE_FIELDS<LOOSE>.write(sample);
  EXPECT_EQ(dump_line(dict), R"({"name": "n", "count": 3, "ratio": 0.5, "on": false, )"
                             R"("note": "x", "shade": "dark", "extra": {"k": 1}})");
  // The structs are compared by what they write, once under each set of rules.
  EXPECT_EQ(SAMPLE_FIELDS<LOOSE>.write(SAMPLE_FIELDS<LOOSE>.read(dict)), dict);
  EXPECT_EQ(SAMPLE_FIELDS<EXACT>.write(SAMPLE_FIELDS<EXACT>.read(dict)), dict);
  // An empty object is a valid record here: it reads as a `Sample` with its defaults.
  EXPECT_EQ(SAMPLE_FIELDS<LOOSE>.write(SAMPLE_FIELDS<LOOSE>.read(Json::object())),
            SAMPLE_FIELDS<LOOSE>.write(Sample{}));
}

struct Palette {
  std::vector<Shade> shades;
  std::map<std::string, Shade> named;
};

TEST(RecordFields, WriteTheEnumerationsInListsAndMapsAsTheTextsThatTheyReadBack) {
  constexpr RecordFields PALETTE{LOOSE, field("shades", &Palette::shades),
                                 field("named", &Palette::named)};
  // The empty braces give the enumerator with the value 0, `LIGHT`, which is written as "light".
  const Json dict = PALETTE.write({.shades = {Shade::DARK, Shade::LIGHT}, .named = {{"sky", {}}}});
  EXPECT_EQ(dump_line(dict), R"({"shades": ["dark", "light"], "named": {"sky": "light"}})");
  EXPECT_EQ(PALETTE.write(PALETTE.read(dict)), dict);
}

// The tables are built at run time here, so that the error can be caught. In a `constexpr` table
// the same throw would stop the build.
TEST(RecordFields, AreNeverMadeWithTwoFieldsOfOneKey) {
  EXPECT_THROW(RecordFields(LOOSE, field("a", &Sample::name), field("a", &Sample::note)),
               std::logic_error);
}

// The defaults come out in the form in which they are written, so an enumeration shows its text.
// `name` is marked as made anew and shows "made" instead of its default "n".
TEST(RecordFields, DescribeEachFieldByItsTypeAndDefault) {
  EXPECT_EQ(dump_line(SAMPLE_FIELDS<LOOSE>.describe()),
            R"([{"name": "name", "kind": "text", "made": "a new name"}, )"
            R"({"name": "count", "kind": "integer", "default": 0}, )"
            R"({"name": "ratio", "kind": "number", "default": 0.5}, )"
            R"({"name": "on", "kind": "true or false", "default": false}, )"
            R"({"name": "note", "kind": "text or null", "default": null, "note": "free text"}, )"
            R"({"name": "shade", "kind": "one of light, dark", "default": "light"}, )"
            R"({"name": "extra", "kind": "object", "default": {}}])");
}

// The loose rules cut 2.9 to 2 and turn true into 1. The text "false" reads as true, so a text is
// not judged by the word in it. The exact rules refuse such values, as the cases with `.exact =
// true` further down show.
TEST(RecordFields, ConvertValuesOnlyWhenNotExact) {
  const Json loose = parse_json(R"({"count": 2.9, "ratio": true, "on": "false", "note": null})");
  const Sample read = SAMPLE_FIELDS<LOOSE>.read(loose);
  EXPECT_EQ(read.count, 2);
  EXPECT_EQ(read.ratio, 1);
  EXPECT_TRUE(read.on);
  EXPECT_EQ(read.note, std::nullopt);
}

/// An edit of a text: nothing can be done without `find`.
struct Change {
  std::string find;
  std::string replace;
  std::chrono::duration<double> timeout{1};
  WallTime at{};
};

// Marking `find` as needed does not make its absence an error by itself. It makes a key that names
// no field suspicious when `find` is absent.
constexpr RecordFields CHANGE_FIELDS{LOOSE, field("find", &Change::find).needed(),
                                     field("replace", &Change::replace),
                                     field("timeout", &Change::timeout), field("at", &Change::at)};

// An unknown key is refused if it resembles a field that was not given, or if the needed field is
// missing. So "replce" is an error without "replace" but passed over beside it, and "text" is an
// error only because "find" is absent. A beginning is enough to resemble: "re" leads to "replace"
// and "t" to "timeout". A missing "find" with no unknown key raises nothing.
TEST(RecordFields, RefuseAKeyThatNamesNoFieldOnlyWhenItIsASlip) {
  // The error, or nothing where the key is passed over.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"find": "a", "replce": "b"})", "Unknown parameter 'c.replce': did you mean 'replace'?"},
      {R"({"find": "a", "Replace": "b"})",
       "Unknown parameter 'c.Replace': did you mean 'replace'?"},
      {R"({"replace": "b", "text": "a"})", "Unknown parameter 'c.text'"},
      {R"({"find": "a", "replace": "b", "replce": "c"})", ""},
      {R"({"find": "a", "comment": "why", "notes": [1]})", ""},
      {R"({"comment": "why", "fnd": "a"})", "Unknown parameter 'c.fnd': did you mean 'find'?"},
      {R"({"replace": "b"})", ""},
      {R"({"find": "a", "re": "b"})", "Unknown parameter 'c.re': did you mean 'replace'?"},
      {R"({"find": "a", "t": 1})", "Unknown parameter 'c.t': did you mean 'timeout'?"},
      {R"({"find": "a", "r": 1, "replace": "b"})", ""},
      {R"({"find": "a", "n": 1, "x": 2, "": 3})", ""},
  };
  for (const auto& [dict, error] : cases) {
    const Json given = parse_json(dict);
    // An empty expected text stands for a read that throws nothing. The "c" is the path of the
    // record and appears before the key in the messages.
    EXPECT_EQ(error_from<UnknownKey>([&] { return CHANGE_FIELDS.read(given, "c"); }), error)
        << dict;
    // Stored records pass with the same keys, even those that are refused from a caller.
    EXPECT_NO_THROW((void)CHANGE_FIELDS.read_stored(given)) << dict;
  }
  const Change change = CHANGE_FIELDS.read(parse_json(R"({"find": "a", "comment": "why"})"));
  EXPECT_EQ(change.find, "a");
}

/// A tool of one of two kinds, which runs by its `script` or by its `url`.
struct Tool {
  // The default counts when the main field is chosen: a record without a kind is judged as a
  // "shell" one.
  std::string kind = "shell";
  std::string script;
  std::string url;
  std::string app;
};

// Which field is the main one depends on the value of `kind`. A kind other than these two has
// none.
constexpr RecordFields TOOL_FIELDS{
    LOOSE, field("kind", &Tool::kind), field("script", &Tool::script).main_for("kind", "shell"),
    field("url", &Tool::url).main_for("kind", "web"), field("app", &Tool::app)};

// With the main field missing, any unknown key is refused. {"cmd": "ls"} has the default kind
// "shell" and lacks "script"; a "web" record lacks "url" even when it has a "script". A key that
// resembles a field gets the suggestion instead, as "uri" does for "url". With the main field
// given, or for the kind "other", the comment is passed over.
TEST(RecordFields, RefuseAKeyThatNamesNoFieldWhereTheMainOneOfItsKindIsMissing) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"cmd": "ls"})", "Unknown parameter 't.cmd' with no 't.script' given"},
      {R"({"kind": "web", "link": "x"})", "Unknown parameter 't.link' with no 't.url' given"},
      {R"({"kind": "web", "uri": "x"})", "Unknown parameter 't.uri': did you mean 'url'?"},
      {R"({"kind": "web", "ap": "x"})", "Unknown parameter 't.ap': did you mean 'app'?"},
      {R"({"kind": "web", "script": "ls", "comment": "x"})",
       "Unknown parameter 't.comment' "
       "with no 't.url' given"},
      {R"({"script": "ls", "comment": "why"})", ""},
      {R"({"kind": "web", "url": "x", "comment": "why"})", ""},
      {R"({"kind": "other", "comment": "why"})", ""},
      {R"({})", ""},
  };
  for (const auto& [dict, error] : cases) {
    const Json given = parse_json(dict);
    EXPECT_EQ(error_from<UnknownKey>([&] { return TOOL_FIELDS.read(given, "t"); }), error) << dict;
  }
  // A change of a whole record lacks no field, but a slip is still one.
  Tool tool;
  // The record becomes a "web" one without a "url", yet "note" is passed over, because a change
  // only names what it alters.
  EXPECT_NO_THROW(TOOL_FIELDS.read_changes(parse_json(R"({"kind": "web", "note": 1})"), tool));
  EXPECT_EQ(tool.kind, "web");
  EXPECT_EQ(error_from<UnknownKey>(
                [&] { TOOL_FIELDS.read_changes(parse_json(R"({"ur": "x"})"), tool, "t"); }),
            "Unknown parameter 't.ur': did you mean 'url'?");
}

// Calls the check directly, with a list of keys instead of a table. Without "path" any unknown key
// is refused, and with it "file" is passed over. The key "s" is refused even then, as it begins
// "start_line", which was not given. The last argument tells the caller what the record takes; a
// suggestion is added after it.
TEST(RecordFields, SayWhatARecordTakesWhenTheyRefuseASlip) {
  const auto known =
      std::to_array<KnownKey>({{.key = "path", .needed = true}, {.key = "start_line"}});
  const auto error = [&](const char* dict) {
    return error_from<UnknownKey>(
        [&] { refuse_slips(parse_json(dict), {}, known, "read takes path, start_line"); });
  };
  EXPECT_EQ(error(R"({"file": "a"})"), "Unknown parameter 'file': read takes path, start_line");
  EXPECT_EQ(error(R"({"pth": "a"})"),
            "Unknown parameter 'pth': read takes path, start_line; did you mean 'path'?");
  EXPECT_EQ(error(R"({"path": "a", "file": "b"})"), "");
  EXPECT_EQ(error(R"({"path": "a", "s": 1})"),
            "Unknown parameter 's': read takes path, start_line; did you mean 'start_line'?");
  // Here the needed "path" is given but the main "content" is not. That is enough to refuse
  // "text", and the message names the field that is missing.
  const auto main =
      std::to_array<KnownKey>({{.key = "path", .needed = true}, {.key = "content", .main = true}});
  EXPECT_EQ(error_from<UnknownKey>([&] {
              refuse_slips(parse_json(R"({"path": "a", "text": "b"})"), {}, main,
                           "write takes path, content");
            }),
            "Unknown parameter 'text' with no 'content' given: write takes path, content");
}

// The limits hold for what a caller passes, and the same values are then read as stored ones
// without an error. The messages give the number in its shortest form, so 1e10 appears as
// 10000000000.
TEST(RecordFields, RefuseANumberThatMakesNoSenseFromACallerButNotFromTheStore) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"timeout": -9.2e18})", "'c.timeout' must be from 0 to 1000000000 seconds, not -9.2e+18"},
      {R"({"timeout": 1e10})", "'c.timeout' must be from 0 to 1000000000 seconds, not 10000000000"},
      {R"({"at": -1})", "'c.at' must be from 0 to 253402300799 seconds since the epoch, not -1"},
      {R"({"at": 1e300})",
       "'c.at' must be from 0 to 253402300799 seconds since the epoch, not 1e+300"},
  };
  for (const auto& [dict, error] : cases) {
    const Json given = parse_json(dict);
    EXPECT_EQ(error_from<ValueError>([&] { return CHANGE_FIELDS.read(given, "c"); }), error)
        << dict;
    EXPECT_NO_THROW((void)CHANGE_FIELDS.read_stored(given)) << dict;
  }
  // The value is too large for the 64-bit member, so it has to be refused before it is converted.
  // The limits are printed as floating-point numbers.
  EXPECT_EQ(error_from<ValueError>(
                [&] { return SAMPLE_FIELDS<EXACT>.read(parse_json(R"({"count": 1.2e29})")); }),
            "'count' must be from -9.223372036854776e+18 to 9.223372036854776e+18, not 1.2e+29");
  // Both upper limits are themselves allowed: a timeout of 1e9 seconds and the latest time are
  // read unchanged.
  EXPECT_EQ(CHANGE_FIELDS.read(parse_json(R"({"timeout": 1e9})")).timeout.count(), 1e9);
  EXPECT_EQ(epoch_seconds(CHANGE_FIELDS.read(parse_json(R"({"at": 253402300799})")).at),
            LATEST_GIVEN_TIME);
}

// The key is joined to the path by a dot, as in "items[2].cont", and stands alone without a path.
// If the record itself is not an object, the message names the path, or "sample" from the rules
// when there is none. The loose rules have limits as well: the text "3" is not converted to a
// count.
TEST(RecordFields, NameTheOffenderByItsWholePath) {
  struct Case {
    bool exact;
    const char* dict;
    const char* path;
    const char* error;
  };
  const Case cases[] = {
      {.exact = false,
       .dict = R"({"cont": 1})",
       .path = "items[2]",
       .error = "Unknown parameter 'items[2].cont': did you mean 'count'?"},
      {.exact = false,
       .dict = R"({"count": "3"})",
       .path = "",
       .error = "'count' must be an integer, not a text"},
      {.exact = false,
       .dict = R"({"extra": []})",
       .path = "s",
       .error = "'s.extra' must be an object, not an array"},
      {.exact = false,
       .dict = "[]",
       .path = "",
       .error = "'sample' must be an object, not an array"},
      {.exact = false, .dict = "7", .path = "s", .error = "'s' must be an object, not a number"},
      {.exact = false,
       .dict = R"({"shade": "grey"})",
       .path = "",
       .error = "'shade': 'grey' is not a valid shade (one of light, dark)"},
      {.exact = false,
       .dict = R"({"shade": 1})",
       .path = "s",
       .error = "'s.shade' must be a text, not a number"},
      {.exact = true,
       .dict = R"({"count": 1.5})",
       .path = "",
       .error = "'count' must be an integer, not a number"},
      {.exact = true,
       .dict = R"({"on": "false"})",
       .path = "",
       .error = "'on' must be a boolean, not a text"},
      {.exact = true,
       .dict = R"({"ratio": true})",
       .path = "j",
       .error = "'j.ratio' must be a number, not a boolean"},
  };
  for (const auto& [exact, dict, path, error] : cases) {
    const Json value = parse_json(dict);
    // The cases raise errors of several types, so they are caught by a base class that they share.
    EXPECT_EQ(error_from<std::invalid_argument>([&] {
                return exact ? SAMPLE_FIELDS<EXACT>.read(value, path)
                             : SAMPLE_FIELDS<LOOSE>.read(value, path);
              }),
              error)
        << dict;
  }
  // An unknown text of an enumeration is still a `ValueError` after the field's name has been put
  // before its message.
  EXPECT_THROW((void)SAMPLE_FIELDS<LOOSE>.read(parse_json(R"({"shade": "grey"})")), ValueError);
}

/// Options, as a call takes them beside its other arguments.
enum class Button : std::uint8_t { LEFT, RIGHT };
constexpr EnumTexts<2> texts_of(Button /*button*/) { return {"button", {"left", "right"}}; }

// Shows three answers to a null: `near` takes its default, `limit` becomes empty, and `button`
// refuses it.
struct Search {
  Button button = Button::LEFT;
  std::string near;  ///< Empty when not given, which null may also say.
  std::optional<int> limit;
  std::chrono::duration<double> timeout = std::chrono::milliseconds(1500);
  std::string target;

  // The body of a member function may use the class as complete. The initializer of a static data
  // member may not, and the table needs the members and their defaults.
  static constexpr auto fields() {
    return RecordFields{ARGUMENTS,
                        field("button", &Search::button),
                        field("near", &Search::near).null_as_default(),
                        field("limit", &Search::limit),
                        field("timeout", &Search::timeout),
                        field("target", &Search::target).required()};
  }
};

TEST(RecordFields, ReadAStructOfOptionsOverItsDefaultsAmongOtherArguments) {
  // `target` is required and is therefore described without a default. The 1500 milliseconds
  // appear as 1.5, since the member counts in seconds.
  EXPECT_EQ(dump_line(Search::fields().describe()),
            R"([{"name": "button", "kind": "one of left, right", "default": "left"}, )"
            R"({"name": "near", "kind": "text", "default": ""}, )"
            R"({"name": "limit", "kind": "integer or null", "default": null}, )"
            R"({"name": "timeout", "kind": "seconds", "default": 1.5}, )"
            R"({"name": "target", "kind": "text"}])");

  const Json given =
      parse_json(R"({"target": "t", "near": "OK", "limit": 3, "timeout": 0.25, "other": 1})");
  // The key "other" names no field and is passed over without an error. `button` is not given and
  // keeps its default.
  const Search read = Search::fields().read_values(given);
  EXPECT_EQ(read.button, Button::LEFT);
  EXPECT_EQ(read.near, "OK");
  EXPECT_EQ(read.limit, 3);
  EXPECT_EQ(read.timeout.count(), 0.25);

  const Json nulls = parse_json(R"({"target": "t", "near": null, "limit": null})");
  EXPECT_EQ(Search::fields().read_values(nulls).near, "");
  const auto error = [](const char* dict) {
    return error_from<TypeError>([&] { return Search::fields().read_values(parse_json(dict)); });
  };
  // A null where none is allowed and a missing required field are both a `TypeError`, while an
  // unknown text, as at the end, is a `ValueError`.
  EXPECT_EQ(error(R"({"target": "t", "button": null})"), "'button' must be a text, not null");
  EXPECT_EQ(error(R"({"near": "OK"})"), "'target' is required");
  EXPECT_EQ(
      Search::fields().read_values(parse_json(R"({"target": "t", "button": "right"})")).button,
      Button::RIGHT);
  EXPECT_EQ(error_from<ValueError>([&] {
              return Search::fields().read_values(parse_json(R"({"target": "t", "button": "x"})"));
            }),
            "'button': 'x' is not a valid button (one of left, right)");
}

}  // namespace
}  // namespace tavrel::test
