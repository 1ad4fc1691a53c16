/*
 * Sends texts through the JSON reader and writer, and records through the typed argument reader,
 * and compares results with exact text. Writing a parsed value back out shows the order of its
 * members, its escapes and how repeated keys were settled. The argument tests parse a record
 * first, wrap it in Arguments and then ask for types. Error messages are compared word for word,
 * so a changed wording fails here.
 */
#include "tavrel/base/json.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "support/expect.h"
#include "tavrel/base/arguments.h"
#include "tavrel/base/fields.h"

namespace tavrel::test {
namespace {

TEST(JsonText, IsAsciiAndKeepsTheOrderOfMembers) {
  // The emoji lies beyond U+FFFF and is written as a surrogate pair, DEL is escaped although it is
  // ASCII, and the byte ff, which is not UTF-8, becomes U+FFFD. 2.0 keeps its fraction, so it
  // reads back as a float.
  const Json value = {{"z", "é😀\n\"\x7f\xff"}, {"a", {1, 2.0, nullptr}}, {"e", Json::object()}};
  EXPECT_EQ(dump_line(value),
            R"({"z": "\u00e9\ud83d\ude00\n\"\u007f\ufffd", "a": [1, 2.0, null], "e": {}})");
  EXPECT_EQ(dump_indented({{"a", {1, Json::array()}}}), "{\n  \"a\": [\n    1,\n    []\n  ]\n}");
}

TEST(JsonText, ThatIsMalformedOrTooDeepIsRefused) {
  // In order: a second value after the first, a byte that is not UTF-8, a zero byte after a
  // complete value, nothing at all, a number beyond a double, and nesting 100,000 deep, which
  // could exhaust the stack of a recursive reader.
  for (const std::string& text :
       {std::string("{} {}"), std::string("\"\xff\""), std::string("{}\0x", 4), std::string(),
        std::string("1e999"), std::string(100'000, '[') + std::string(100'000, ']')}) {
    EXPECT_THROW(parse_json(text), ValueError) << text.substr(0, 10);
  }
  // Brackets inside a string are no nesting. The escaped quote before them must not be taken for
  // the end of the string.
  EXPECT_NO_THROW(parse_json("\"\\\"" + std::string(1000, '[') + "\""));
}

TEST(JsonText, KeepsTheFirstPlaceAndTheLastValueOfARepeatedKey) {
  // A large object is checked for repeats otherwise than a small one.
  std::string many = "{";
  // Makes k0 to k99. The two keys added after the loop repeat the first and the last of them, so
  // the size stays 100.
  for (int i = 0; i < 100; ++i) many += fmt::format(R"("k{}": {}, )", i, i);
  many += R"("k0": "last", "k99": {"k0": [{"a": 1, "a": [2]}]}})";
  const Json large = parse_json(many);
  ASSERT_EQ(large.size(), 100);
  EXPECT_EQ(large.begin().key(), "k0");
  EXPECT_EQ(dump_line(large["k0"]), R"("last")");
  EXPECT_EQ(std::next(large.begin()).key(), "k1");
  // The value that replaced an earlier one is itself cleared of repeats, down through the array
  // inside it.
  EXPECT_EQ(dump_line(large["k99"]), R"({"k0": [{"a": [2]}]})");

  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"a": 1, "b": {"x": [1, {}]}, "c": []})", R"({"a": 1, "b": {"x": [1, {}]}, "c": []})"},
      {R"({"a": 1, "b": 2, "a": 3})", R"({"a": 3, "b": 2})"},
      {R"({"a": {"deep": 1}, "b": 2, "a": null})", R"({"a": null, "b": 2})"},
      {R"([{"a": 1, "a": 2}, {"a": 3}, {}])", R"([{"a": 2}, {"a": 3}, {}])"},
  };
  for (const auto& [text, read] : cases) EXPECT_EQ(dump_line(parse_json(text)), read) << text;
}

TEST(JsonText, CarriesLoneSurrogatesBothWays) {
  // The parser refuses them; around them, the strings and keys keep their places and escapes.
  const std::string text =
      R"({"\udce9": ["a\udce9\u00e9\"\\", "\ud83d\ude00"], "k": "\ud800\u0041", "k": "\udfff"})";
  const Json value = parse_json(text);
  // A lone surrogate is kept as the three bytes that UTF-8's pattern gives its number: U+DFFF is
  // ED BF BF, and U+DCE9 in the next line is ED B3 A9.
  EXPECT_EQ(value["k"], "\xED\xBF\xBF");
  EXPECT_EQ(value["\xED\xB3\xA9"][1], "😀");
  EXPECT_EQ(dump_line(value),
            R"({"\udce9": ["a\udce9\u00e9\"\\", "\ud83d\ude00"], "k": "\udfff"})");
  // A low surrogate before a high one makes no pair, so the two stay separate and must not merge
  // into one character.
  EXPECT_EQ(dump_line(parse_json(R"(["\uDBFF", "\uDC00\uD800"])")),
            R"(["\udbff", "\udc00\ud800"])");
  // Carrying surrogates does not loosen the grammar: the trailing comma is still an error.
  EXPECT_THROW(parse_json(R"(["\udce9", ])"), ValueError);
}

TEST(JsonText, ReadsLikeAPythonLiteralInMessages) {
  // A text by itself stands bare, but inside a container it is quoted, with double quotes when it
  // holds a single one.
  EXPECT_EQ(value_text("it's"), "it's");
  EXPECT_EQ(value_text(parse_json(R"({"a": [null, true, 1.0, "it's", "x\n"]})")),
            R"({'a': [None, True, 1.0, "it's", 'x\n']})");
}

TEST(Arguments, AreTakenByKind) {
  const Json record = parse_json(
      R"({"fraction": -2.9, "flag": true, "huge": 1e30, "word": "false", "none": null})");
  const Arguments arguments(record);
  // The fraction is cut toward zero; rounding down would give -3.
  EXPECT_EQ(arguments.get<int>("fraction"), -2);
  EXPECT_EQ(arguments.get<int>("flag"), 1);
  // 1e30 does not fit an int, and converting it directly would be undefined, so the value stops at
  // the largest int.
  EXPECT_EQ(arguments.get<int>("huge"), std::numeric_limits<int>::max());
  // A text that is not empty counts as true, even when it spells "false".
  EXPECT_TRUE(arguments.get<bool>("word"));
  // A default stands in for a missing key alone. The key is here with null, which reads as false,
  // and in the next line as an empty optional rather than 1.
  EXPECT_FALSE(arguments.get<bool>("none", true));
  EXPECT_EQ(arguments.get<std::optional<int>>("none", 1), std::nullopt);
  EXPECT_EQ(arguments.get<std::string>("missing", "default"), "default");
}

TEST(Arguments, TakeADurationInItsOwnUnit) {
  const Json record = parse_json(R"({"wait": 1.5, "pause": 250.7, "text": "5"})");
  const Arguments arguments(record);
  // A bare number counts in the unit of the type asked for: 1.5 as Seconds is 1500 ms, while 250.7
  // as milliseconds loses its fraction.
  EXPECT_EQ(arguments.get<Seconds>("wait"), 1500ms);
  EXPECT_EQ(arguments.get<std::chrono::milliseconds>("pause"), 250ms);
  EXPECT_EQ(arguments.get<Seconds>("missing", 2s), 2s);
  EXPECT_EQ(error_from<TypeError>([&] { return arguments.get<Seconds>("text"); }),
            "'text' must be a number, not a text");
}

TEST(Arguments, NameTheOffender) {
  const Json record = parse_json(R"({"path": null, "names": ["a", 2]})");
  const Arguments arguments(record);
  // The default does not rescue a null where a text is wanted, since the key is present.
  EXPECT_EQ(error_from<TypeError>([&] { return arguments.get<std::string>("path", ""); }),
            "'path' must be a text, not null");
  EXPECT_EQ(error_from<TypeError>([&] { return arguments.get<std::vector<std::string>>("names"); }),
            "'names[1]' must be a text, not a number");
  EXPECT_EQ(error_from<TypeError>([&] { return arguments.get<int>("n"); }), "'n' is required");
}

struct Point {
  int x = 0;

  // The path is where the record sits in the arguments. The field's name is added to it, so a
  // message can say 'points[1].x' and not just 'x'.
  static Point from_dict(const Json& dict, std::string_view path) {
    static constexpr RecordFields FIELDS{RecordRules{.name = "point"},
                                         field("x", &Point::x).needed()};
    return FIELDS.read(dict, path);
  }
};

TEST(Arguments, NameAKeyInsideARecordByItsWholePath) {
  const Json record = parse_json(R"({"points": [{"x": 1}, {"x": "2"}], "at": {"y": 2}})");
  const Arguments arguments(record);
  EXPECT_EQ(error_from<TypeError>([&] { return arguments.get<std::vector<Point>>("points"); }),
            "'points[1].x' must be an integer, not a text");
  // The record also lacks x, but the unknown key is what gets reported.
  EXPECT_EQ(error_from<TypeError>([&] { return arguments.get<Point>("at"); }),
            "Unknown parameter 'at.y'");
}

TEST(Arguments, SuggestOnlyANameThatIsNear) {
  const std::vector<std::string_view> known = {"limit", "task_id", "timeout"};
  // The near names differ by a missing letter or by two neighbours swapped. The others, the empty
  // name among them, get no suggestion rather than a far-fetched one.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"limt", "limit"},   {"taskid", "task_id"},  {"timeuot", "timeout"}, {"lmiit", "limit"},
      {"x", std::nullopt}, {"size", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [name, nearest] : cases) EXPECT_EQ(nearest_name(name, known), nearest) << name;
}

TEST(Arguments, KeepTheMessageAndAddTheNearestNameOrElseEveryName) {
  const std::vector<std::string_view> actions = {"read", "write"};
  EXPECT_EQ(with_valid_names("Unknown action: raed", "raed", actions),
            "Unknown action: raed; did you mean 'read'?");
  // Nothing is near "5", so the message lists the valid names instead.
  EXPECT_EQ(with_valid_names("Unknown action: 5", "5", actions),
            "Unknown action: 5; valid: read, write");
}

}  // namespace
}  // namespace tavrel::test
