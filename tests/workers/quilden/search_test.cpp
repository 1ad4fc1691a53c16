/*
 * Sends grep requests to a worker as JSON and checks the matches, context, cuts and skipped
 * entries in its replies, then tests the prefilter by direct calls. A grep test lays out files
 * with put_file, asks through result_of, error_of or serve, and compares the parsed reply; serve
 * is used where the size of the raw output or the worker's memory matters. The prefilter tests
 * hold one rule: it may let through a line that does not match, but must not rule out one that
 * does.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <linux/limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "tavrel/base/channel.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/regex.h"
#include "tavrel/base/scope_exit.h"
#include "tavrel/base/text.h"
#include "tavrel/base/unicode.h"
#include "tavrel/platform/process/runner.h"
#include "tavrel/workers/quilden/prefilter.h"
#include "tavrel/workers/quilden/required_literals.h"
#include "worker.h"

namespace tavrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(TextSearch, GivesEachMatchItsOwnContext) {
  // Five lines, ended by \r\n, \f, \n and a lone \r, so the last hit is number 5. The stray byte
  // \xff comes back as U+FFFD.
  put_file("sub/a.txt", "hit 1\r\nhit 2\fmiss\nmiss\rhit \xff");
  put_file("b.log", "hit");
  const auto match = [](int number, const char* line, Json::array_t before, Json::array_t after) {
    return Json{{"file", here("sub/a.txt")},
                {"line_number", number},
                {"line", line},
                {"context_before", before},
                {"context_after", after}};
  };
  EXPECT_EQ(result_of(R"({"action": "grep", "regex": "^hit", "file_pattern": "*.txt",
                          "context_lines": 2})"),
            Json({{"matches",
                   {match(1, "hit 1", {}, {"hit 2", "miss"}),
                    match(2, "hit 2", {"hit 1"}, {"miss", "miss"}),
                    match(5, "hit \uFFFD", {"miss", "miss"}, {})}},
                  {"count", 3}}));
}

TEST(TextSearch, MatchesEachLineOnItsOwn) {
  // U+2028 ends a line too, which makes four lines. The final \n starts no fifth, or the empty
  // expression below would match it.
  put_file("a", "one\n\ntwo\u2028é٣\n");
  const std::vector<std::pair<const char*, const char*>> cases{
      {"", "1 2 3 4"},       {"^$", "2"}, {R"(\Atwo\z)", "3"},  {R"(one\s+two)", ""},
      {R"(one(?!\n))", "1"}, {"ONE", ""}, {"(?i)ONE|É", "1 4"}, {R"(^\w\d$)", "4"}};
  for (const auto& [regex, numbers] : cases) {
    const Json found = result_of(dump_line({{"action", "grep"}, {"regex", regex}}));
    EXPECT_EQ(join(column(member(found, "matches"), "line_number"), " "), numbers) << regex;
  }
}

TEST(TextSearch, PassesOverWhatItCannotReadSaysSoAndStopsAtTheCap) {
  for (const char* name : {"a", "b", "closed"}) put_file(name, "x\nx\nx\n");
  put_file("shut/c", "x\n");
  const Restricted closed("closed", fs::perms::none);
  const Restricted shut("shut", fs::perms::none);
  fs::create_symlink("a", "link");
  fs::create_symlink("none", "dangling");
  // Opening a FIFO for reading normally blocks until a writer comes, so a search that did so here
  // would hang.
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  const Json all = result_of(R"({"action": "grep", "regex": "x"})");
  // Three lines each from a, b and link: a symbolic link to a file is searched too. The dangling
  // link and the pipe add neither matches nor skipped entries.
  EXPECT_EQ(all["count"], 9);
  EXPECT_EQ(all["skipped_count"], 2);
  std::vector<std::string> skipped;
  for (const Json& each : all["skipped"]) {
    skipped.push_back(value_text(each["path"]) + ": " + value_text(each["reason"]));
  }
  EXPECT_THAT(skipped, testing::UnorderedElementsAre(here("closed") + ": Permission denied",
                                                     here("shut") + ": Permission denied"));
  EXPECT_THAT(
      column(result_of(R"({"action": "grep", "max_results": 4})")["matches"], "line_number"),
      ElementsAre("1", "2", "3", "1"));
  // A cap of 0 acts as a cap of 1, not as "no limit".
  EXPECT_EQ(result_of(R"({"action": "grep", "max_results": 0})")["count"], 1);
}

// A file as the path is searched as a directory that holds it alone would be.
TEST(TextSearch, OfAFileSearchesThatFile) {
  put_file("notes.txt", "loop one\nnothing\nloop two\n");
  fs::create_symlink("notes.txt", "link");
  for (const char* path : {"notes.txt", "./link"}) {
    const Json found =
        result_of(dump_line({{"action", "grep"}, {"path", path}, {"regex", "loop"}}));
    EXPECT_EQ(column(found["matches"], "file"), std::vector(2, here("notes.txt"))) << path;
    EXPECT_EQ(column(found["matches"], "line_number"), std::vector<std::string>({"1", "3"}));
    // The pattern *.txt leaves link out, so the first match of the directory search is sure to
    // come from notes.txt.
    EXPECT_EQ(
        found["matches"][0],
        result_of(R"({"action": "grep", "regex": "loop", "file_pattern": "*.txt"})")["matches"][0]);
  }
  EXPECT_EQ(error_of(R"({"action": "grep", "path": "none.txt", "regex": "loop"})"),
            "Directory not found: none.txt");
}

TEST(TextSearch, OfATreeReadsToItsEndAFileWhoseSizeSaysNothingOfIt) {
  struct Case {
    const char* directory;
    const char* name;
    const char* regex;
  };
  // /proc says 0 bytes, and /sys 4096 for fewer.
  const std::vector<Case> cases{
      {.directory = "/proc/sys/kernel", .name = "ostype", .regex = "Linux"},
      {.directory = "/sys/devices/system/cpu", .name = "kernel_max", .regex = "^\\d+$"}};
  for (const auto& [directory, name, regex] : cases) {
    const std::string file = fmt::format("{}/{}", directory, name);
    const Json in_tree = result_of(dump_line(
        {{"action", "grep"}, {"path", directory}, {"file_pattern", name}, {"regex", regex}}));
    EXPECT_EQ(in_tree["count"], 1) << file;
    // The replies are compared whole, so the tree search may not report a skipped entry that the
    // search of the single file lacks.
    EXPECT_EQ(in_tree, result_of(dump_line({{"action", "grep"}, {"path", file}, {"regex", regex}})))
        << file;
  }
}

TEST(TextSearch, CutsALineTooLongForTheReplyAroundItsFirstMatchAndSaysSo) {
  const std::string x(70000, 'x');
  const std::string y(70000, 'y');
  put_file("a", x + " hit " + y + "\nshort hit\n" + y + "\n");
  const std::string output = serve(R"({"action": "grep", "regex": "hit", "context_lines": 1})"
                                   "\n");
  // The extra byte is the newline that ends the reply.
  EXPECT_LE(output.size(), WORKER_REPLY_LIMIT + 1);
  const Json matches = member(parse_json(output), "result")["matches"];
  ASSERT_EQ(matches.size(), 2);

  // The matched line starts a little before its match; the lines of context keep their heads.
  const std::string cut_line = value_text(matches[0]["line"]);
  EXPECT_THAT(cut_line, testing::StartsWith("xxx"));
  EXPECT_NE(cut_line.find(" hit yyy"), std::string::npos);
  EXPECT_LT(cut_line.find(" hit"), 1000U);
  // Accepts a true prefix of the whole line that is longer than a quarter of the reply limit, so
  // cutting far too much fails as well.
  const auto head = [](const Json& line, const std::string& whole) {
    const std::string text = value_text(line);
    return text.size() > WORKER_REPLY_LIMIT / 4 && whole.starts_with(text) && text != whole;
  };
  // The line before is x, " hit " and y, but comparing with x alone demands that the cut fall
  // within its first 70000 characters.
  EXPECT_TRUE(head(matches[1]["context_before"][0], x));
  EXPECT_TRUE(head(matches[1]["context_after"][0], y));
  EXPECT_EQ(matches[0]["context_after"], Json::array({"short hit"}));
  EXPECT_EQ(matches[1]["line"], "short hit");

  // Lists the keys in order. The flags stand just for the parts that were cut, so comparing the
  // full list also catches a flag too many.
  const auto keys = [](const Json& match) {
    std::vector<std::string> names;
    for (const auto& item : match.items()) names.push_back(item.key());
    return join(names, " ");
  };
  EXPECT_EQ(keys(matches[0]),
            "file line_number line context_before context_after line_cut line_head_cut");
  EXPECT_EQ(keys(matches[1]),
            "file line_number line context_before context_after context_before_cut "
            "context_after_cut");

  // A match near the start keeps the head of its line.
  put_file("a", "hit " + x + "\n");
  const Json early = result_of(R"({"action": "grep", "regex": "hit"})")["matches"][0];
  EXPECT_TRUE(head(early["line"], "hit " + x));
  EXPECT_FALSE(early.contains("line_head_cut"));
}

// Neither a file larger than memory nor a tree deeper than a path can be long loses the matches of
// the rest, and the answer says what was passed over.
TEST(TextSearch, OfHugeFilesAndDeepTreesHoldsLittleAndSaysWhatItPassedOver) {
  put_file("tree/a", "one needle\n");
  ::truncate(put_file("tree/sparse", "needle at the start of a line of 3 GB").c_str(),
             std::int64_t{3} << 30U);
  // Deeper than a path can name, so made a step at a time, and taken away by `rm`, which can.
  const ScopeExit remove([] { run(system_runner().run({.argv = {"rm", "-rf", "tree"}}, 60s)); });
  // The clean-up is set before the loop, so the tree goes away even if an ASSERT_EQ below returns
  // early.
  Descriptor deep(::open("tree", O_PATH | O_DIRECTORY | O_CLOEXEC));
  const std::string name(200, 'd');
  // PATH_MAX is 4096, so depth runs from 0 to 20 (20 * 200 = 4000) and makes 21 directories. With
  // their separators the names come to over 4200 bytes.
  for (std::size_t depth = 0; depth * name.size() <= PATH_MAX; ++depth) {
    ASSERT_EQ(::mkdirat(deep.get(), name.c_str(), 0700), 0);
    // The right side runs first, so the old descriptor is still open when openat starts from it.
    deep = Descriptor(::openat(deep.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  const Json found = parse_json(serve(R"({"action": "grep", "path": "tree", "regex": "needle"})"
                                      "\n",
                                      measured_worker()))["result"];
  EXPECT_LT(peak_megabytes(), 256U);
  EXPECT_THAT(column(found["matches"], "file"),
              testing::UnorderedElementsAre(here("tree/a"), here("tree/sparse")));
  std::vector<std::string> skipped;
  for (const Json& each : found["skipped"]) {
    const std::string path = value_text(each["path"]);
    skipped.push_back((path.size() > PATH_MAX ? "deep" : path) + ": " + value_text(each["reason"]));
  }
  // tree/sparse is both matched and reported: its needle lies in the part that was searched, and
  // the rest of its single 3 GB line was passed over.
  EXPECT_THAT(skipped, testing::UnorderedElementsAre(
                           here("tree/sparse") + ": Line 1 is longer than 16777216 bytes: only "
                                                 "its start was searched",
                           "deep: File name too long"));
  const Json listed = result_of(R"({"action": "find", "path": "tree"})");
  EXPECT_EQ(listed["skipped"][0]["reason"], "File name too long");
}

// Asking for fewer shortens such a reply, which the host then asks for; a cut would lose the hits.
TEST(TextSearch, LeavesWholeTheLinesOfManyMatchesThatEachFit) {
  std::string text;
  // Each line has 304 characters. Together the 300 matches pass the reply limit, though no line is
  // long by itself.
  for (int line = 0; line < 300; ++line) text += std::string(300, 'a') + " hit\n";
  put_file("a", text);
  const std::string output = serve(R"({"action": "grep", "regex": "hit", "max_results": 300})"
                                   "\n");
  EXPECT_GT(output.size(), WORKER_REPLY_LIMIT);
  const Json matches = member(parse_json(output), "result")["matches"];
  ASSERT_EQ(matches.size(), 300);
  for (const Json& match : matches) {
    EXPECT_EQ(match["line"], std::string(300, 'a') + " hit");
    EXPECT_FALSE(match.contains("line_cut"));
  }
}

TEST(TextSearch, ReportsABadOrRunawayExpression) {
  EXPECT_THAT(error_of(R"({"action": "grep", "regex": "("})"), HasSubstr("at position 1"));
  // With both the path and the expression wrong, the path is the one reported.
  EXPECT_EQ(error_of(R"({"action": "grep", "regex": "(", "path": "none"})"),
            "Directory not found: none");
  // Sixty a's split into ones and twos in about 2.5 trillion ways, and the "!" makes each of them
  // fail at $. Backtracking has to stop at a limit and come back as an error.
  put_file("a", std::string(60, 'a') + "!");
  EXPECT_THAT(error_of(R"({"action": "grep", "regex": "^(a|aa)+$"})"), HasSubstr("limit"));
}

TEST(Prefilter, FindsTheLiteralsOfCommonExpressionsAnywhereInAText) {
  // A matching text must hold at least one of the literals, so an alternation gives one for each
  // branch. The optional s? below adds none, and the escaped dot comes out plain.
  EXPECT_THAT(quilden::required_literals(R"(\w+_zqx\d+)"), ElementsAre("_zqx"));
  EXPECT_THAT(quilden::required_literals("(?i)abcde|vwxyz"), ElementsAre("abcde", "vwxyz"));
  EXPECT_THAT(quilden::required_literals(R"(\b(cat|a\.b)s?)"), ElementsAre("cat", "a.b"));

  const quilden::Prefilter prefilter("needle");
  EXPECT_FALSE(prefilter.may_match(std::string(200, '.') + "noodle" + std::string(200, '.')));
  // Moving the word one byte at a time, up to the very end at 300, would expose a scan that misses
  // matches at some offsets.
  for (std::size_t at = 0; at <= 300; ++at) {
    EXPECT_TRUE(prefilter.may_match(std::string(300, '.').insert(at, "needle"))) << at;
  }
}

TEST(Prefilter, NeverRulesOutALineThatMatches) {
  // Many pieces are broken on their own, so joining them gives odd nestings and unclosed groups. A
  // piece listed twice is drawn twice as often.
  const auto syntax = split_words(R"(a a b b k s é � A \. . ^ $ | | ( ( ) ) ) (?: (?! (?<= (?i) (?x)
      (?<n> ? * + {0} {0,1} {2} { } [ ] [^ [ab] [)|] []a] \] \w \b \x61 \141 \1 \pL \Q \E (?#a)
      (*ACCEPT) [[:alpha:]] \N{U+61})");
  // U+212A and U+017F fold to k and s, so (?i)k can match a line without an ASCII k. The byte \xff
  // becomes U+FFFD only on decoding.
  const auto letters = split_words("a a a b b A . ] { } ) é É \u212A \u017F \xff");
  // The fixed seed makes a failing round come up again on the next run.
  std::mt19937 random(1);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  const auto pick = [&](const auto& pieces, unsigned most) {
    std::string text;
    for (auto left = random() % (most + 1); left > 0; --left)
      text += pieces[random() % pieces.size()];
    return text;
  };

  for (int round = 0; round < 40'000; ++round) {
    const std::string pattern = pick(syntax, 6);
    std::optional<Regex> regex;
    // An expression that does not compile leaves nothing to compare. The optional lets a compiled
    // one outlive the lambda.
    if (!error_from<ValueError>([&] { regex.emplace(pattern); }).empty()) continue;
    const quilden::Prefilter prefilter(pattern);
    for (int i = 0; i < 30; ++i) {
      const std::string line = pick(letters, 4);
      // One direction is checked: passing a line without a match costs a needless search, while
      // ruling out a matching line would lose a result.
      ASSERT_TRUE(prefilter.may_match(line) || !regex->found_in(decode_lossy(line)))
          << pattern << " in " << line;
    }
  }
}

}  // namespace
}  // namespace tavrel::test
