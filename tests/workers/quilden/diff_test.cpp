/*
 * Checks exact unified diff texts for small inputs, the raw changes between random texts, and the
 * worker's diff action on files. For random inputs the changes are applied to the first text,
 * which must give the second, and the lines kept are counted against a longest common subsequence
 * worked out separately. Applying them relies on changes that ascend and do not overlap.
 */
#include <fmt/format.h>

#include <random>

#include "tavrel/base/text.h"
#include "tavrel/workers/quilden/line_changes.h"
#include "tavrel/workers/quilden/unified_diff.h"
#include "worker.h"

namespace tavrel::test {
namespace {

using quilden::Lines;
using ::testing::HasSubstr;

/// One line for each character.
std::string lines_of(std::string_view characters) {
  std::string text;
  for (const char c : characters) text += {c, '\n'};
  return text;
}

// After each line of `a`, `row[j + 1]` holds the best length for the lines of `a` so far against
// the first j + 1 lines of `b`. The extra `row[0]` stays 0, so an empty `b` gives 0.
std::size_t longest_common_subsequence(Lines a, Lines b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (const std::string_view line : a) {
    // `row` is overwritten from the left while the diagonal value is still needed, hence the copy.
    const auto above = row;
    for (std::size_t j = 0; j < b.size(); ++j) {
      row[j + 1] = line == b[j] ? above[j] + 1 : std::max(row[j], above[j + 1]);
    }
  }
  return row.back();
}

/// Checks that the changes turn `a` into `b`, and gives the number of lines that they keep.
std::size_t kept_lines(Lines a, Lines b) {
  std::string patched;
  std::size_t at = 0;
  std::size_t kept = a.size();
  for (const quilden::Change& change : quilden::line_changes(a, b)) {
    patched += join(a.subspan(at, change.old_begin - at), "");
    patched += join(b.subspan(change.new_begin, change.new_end - change.new_begin), "");
    kept -= change.old_end - change.old_begin;
    at = change.old_end;
  }
  EXPECT_EQ(patched + join(a.subspan(at), ""), join(b, ""));
  return kept;
}

TEST(UnifiedDiff, GroupsChangesIntoHunksWithThreeLinesOfContext) {
  // `|` stands for a line end. The six kept lines between the changes of the second case fit into
  // the two contexts and make one hunk; the seven of the third leave out `e` and make two.
  const std::vector<std::array<const char*, 3>> cases{
      {"abcdefghi", "abcdXfghi", "@@ -2,7 +2,7 @@| b| c| d|-e|+X| f| g| h|"},
      {"abcdefgh", "XbcdefgY", "@@ -1,8 +1,8 @@|-a|+X| b| c| d| e| f| g|-h|+Y|"},
      {"abcdefghi", "bcdefghXY", "@@ -1,4 +1,3 @@|-a| b| c| d|@@ -6,4 +5,5 @@| f| g| h|-i|+X|+Y|"},
      {"ab", "XY", "@@ -1,2 +1,2 @@|-a|-b|+X|+Y|"},
      {"", "a", "@@ -0,0 +1 @@|+a|"},
      {"ab", "", "@@ -1,2 +0,0 @@|-a|-b|"}};
  for (const auto& [before, after, hunks] : cases) {
    EXPECT_EQ(quilden::unified_diff(lines_of(before), lines_of(after), "x", "y"),
              "--- x\n+++ y\n" + replace_all(hunks, "|", "\n"));
  }
}

TEST(UnifiedDiff, ChangesAsFewLinesAsPossible) {
  std::mt19937 random(1);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  const auto random_text = [&] {
    std::string characters(random() % 30, ' ');
    const auto variety = 1 + random() % 6;
    for (char& c : characters) c = static_cast<char>('a' + random() % variety);
    return lines_of(characters);
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string before = random_text();
    const std::string after = random_text();
    const auto a = split_lines(before, LineEnds::KEEP);
    const auto b = split_lines(after, LineEnds::KEEP);
    ASSERT_EQ(kept_lines(a, b), longest_common_subsequence(a, b)) << before << "against\n" << after;
  }
}

TEST(UnifiedDiff, StaysCorrectWhenTooManyLinesMovedToFindTheBest) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += fmt::format("{}\n", i);
  const auto lines = split_lines(text, LineEnds::KEEP);
  // Reversed distinct lines have only one line in common order. The count is dropped here; what
  // matters is the check inside `kept_lines`.
  kept_lines(lines, std::vector(lines.rbegin(), lines.rend()));
}

TEST(FileComparison, ComparesTheTextsAsTheyRead) {
  constexpr std::string_view DIFF = R"({"action": "diff", "file_a": "a", "file_b": "~/b"})";
  EXPECT_EQ(error_of(DIFF), "File not found: a");
  put_file("a", "one\r\n\xff");
  EXPECT_EQ(error_of(DIFF), "File not found: ~/b");
  put_file("b", "one\n\uFFFD");
  // CRLF reads as LF, and the byte 0xff, which is not UTF-8, as U+FFFD, so no difference is left.
  EXPECT_EQ(result_of(DIFF), Json({{"diff", ""}}));
  put_file("b", "one\ntwo");
  // Neither text ends in a line end, so the removed and the added line run together.
  EXPECT_EQ(
      result_of(DIFF)["diff"],
      fmt::format("--- {}\n+++ {}\n@@ -1,2 +1,2 @@\n one\n-\uFFFD+two", here("a"), here("b")));
  EXPECT_EQ(error_of(R"({"action": "diff", "file_b": "b"})"), "Not a file: ");
}

}  // namespace
}  // namespace tavrel::test
