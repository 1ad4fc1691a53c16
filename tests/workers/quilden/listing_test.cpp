/*
 * Checks how the worker lists directories and finds files, and how names that are not UTF-8 pass
 * through JSON and back. Most tests lay out a small tree in the working directory, send one
 * request and compare the answer as text; the name patterns are also tried directly, without a
 * worker. Links are judged by their targets but not walked through, and recursive searches report
 * directories that they cannot read instead of failing.
 */
#include "tavrel/base/text.h"
#include "tavrel/workers/quilden/wildcard.h"
#include "worker.h"

namespace tavrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(DirectoryListing, SortsByComponentAndJudgesLinksByTheirTargets) {
  // `a/x` must come before `a-b`, although `-` sorts before `/` as a byte: components are compared
  // first, and `a` is shorter than `a-b`.
  for (const char* name : {"b", ".env", "A", "a/x", "a-b", "z\xff"}) put_file(name, "123");
  fs::create_directory_symlink("a", "to_dir");
  fs::create_symlink("b", "to_file");
  fs::create_symlink("none", "to_nowhere");

  std::vector<std::string> rows;
  // The string "false" counts as true here, as the row for `a/x` shows.
  const Json listing = result_of(R"({"action": "list", "recursive": "false"})");
  for (const Json& entry : listing.at("entries")) {
    rows.push_back(value_text(entry.at("path")) + " " + value_text(entry.at("type")) + " " +
                   value_text(entry.at("size")));
  }
  EXPECT_THAT(rows, ElementsAre(".env file 3", "A file 3", "a dir 0", "a/x file 3", "a-b file 3",
                                "b file 3", "to_dir dir 0", "to_file file 3", "to_nowhere file 0",
                                "z\xED\xB3\xBF file 3"));  // U+DCFF, which stands for the byte
  // An empty pattern leaves nothing out. The listing is flat, so the nine are the entries at the
  // top, without `a/x`.
  EXPECT_EQ(result_of(R"({"action": "list", "pattern": ""})")["count"], 9);
  // The pattern is held against the last component, not against the whole path.
  EXPECT_EQ(dump_line(result_of(R"({"action": "list", "recursive": true, "pattern": "x"})")),
            R"({"entries": [{"path": "a/x", "type": "file", "size": 3}], "count": 1})");
  EXPECT_EQ(error_of(R"({"action": "list", "path": "~/none"})"), "Directory not found: ~/none");
  EXPECT_EQ(error_of(R"({"action": "list", "path": "b"})"), "Not a directory: b");
}

TEST(FileNames, ThatAreNotUtf8AreListedSoThatEveryActionTakesThemBack) {
  put_file("caf\xe9.txt", "one\n");
  const Json listed = result_of(R"({"action": "list"})")["entries"][0]["path"];
  // Everything below spells the name this way, so going on after a mismatch would be pointless.
  ASSERT_EQ(dump_line(listed), R"("caf\udce9.txt")");

  // In JSON, \udce9 stands for the byte 0xe9 and \udcff for 0xff.
  const char* commands[] = {
      R"({"action": "append", "path": "caf\udce9.txt", "content": "two\n"})",
      R"({"action": "edit", "path": "caf\udce9.txt", "edits": [{"find": "two", "replace": "2"}]})",
      R"({"action": "write", "path": "d\udcff/new\udce9", "content": "x"})",
      R"({"action": "copy", "src": "caf\udce9.txt", "dst": "d\udcff/copy\udce9"})",
      R"({"action": "move", "src": "d\udcff/new\udce9", "dst": "moved\udce9"})",
      R"({"action": "mkdir", "path": "e\udcff"})",
      R"({"action": "delete", "path": "moved\udce9"})",
  };
  // The order matters, as each command works on what those before it left: `two` is appended and
  // becomes `2`, the write makes the directory that the copy goes into, and the file it wrote is
  // moved out and then deleted.
  for (const char* command : commands) result_of(command);
  EXPECT_EQ(read_bytes("caf\xe9.txt"), "one\n2\n");
  EXPECT_EQ(read_bytes("d\xff/copy\xe9"), "one\n2\n");
  EXPECT_FALSE(fs::exists("moved\xe9"));
  EXPECT_TRUE(fs::is_directory("e\xff"));

  // What an action answers names the file as the listing does.
  const std::string copy = here("d") + R"(\udcff/copy\udce9)";
  // By now `copy` is the one name that ends in the byte 0xe9, so the search can match nothing
  // else.
  const std::pair<const char*, std::string> answers[] = {
      {R"({"action": "read", "path": "caf\udce9.txt"})", R"("content": "one\n2\n")"},
      {R"({"action": "find", "pattern": "*\udce9"})", R"("path": ")" + copy + '"'},
      {R"({"action": "grep", "path": "d\udcff", "regex": "2"})", R"("file": ")" + copy + '"'},
      {R"({"action": "diff", "file_a": "caf\udce9.txt", "file_b": "d\udcff/copy\udce9"})",
       R"({"diff": ""})"},
      {R"({"action": "list", "path": "d\udcff", "pattern": "c*\udce9"})", R"("count": 1)"},
  };
  for (const auto& [command, part] : answers) {
    EXPECT_THAT(dump_line(result_of(command)), HasSubstr(part)) << command;
  }
  EXPECT_EQ(error_of(R"({"action": "read", "path": "caf\ud800.txt"})"),
            "A file name cannot hold U+D800: of the surrogates, only U+DC80 to U+DCFF stand for "
            "bytes");
}

TEST(DirectoryListing, OnlyAFlatListingFailsOnAnUnreadableDirectory) {
  put_file("closed/a", "");
  put_file("open/b", "");
  // Holds until the end of the test, so both kinds of listing meet the closed directory.
  const Restricted closed("closed", fs::perms::none);
  EXPECT_THAT(error_of(R"({"action": "list", "path": "closed"})"), HasSubstr("Permission denied"));
  const std::string said = R"("skipped": [{"path": ")" + here("closed") +
                           R"(", "reason": "Permission denied"}], )"
                           R"("skipped_count": 1})";
  // Even when the directory asked for is itself the unreadable one, a recursive listing succeeds
  // with no entries and tells what it skipped.
  EXPECT_EQ(dump_line(result_of(R"({"action": "list", "path": "closed", "recursive": true})")),
            R"({"entries": [], "count": 0, )" + said);
  const Json found = result_of(R"({"action": "find"})");
  // These are `closed`, `open` and `open/b`; the closed directory itself still counts.
  EXPECT_EQ(found["count"], 3);
  EXPECT_EQ(found["skipped"], result_of(R"({"action": "list", "recursive": true})")["skipped"]);
}

TEST(NamePattern, MatchesWholeNamesByCharacter) {
  struct Case {
    const char* pattern;
    const char* accepted;
    const char* refused;
  };
  // `?` takes one character, not one byte: `é` has two in UTF-8. A `]` right after the opening
  // bracket and a `-` at the end stand for themselves, only `!` negates, an unclosed bracket is
  // plain text and a backslash escapes nothing. For `*a*b` on `aabab`, the second star must
  // stretch past the first `b`, or the rest of the name is left over.
  const std::vector<Case> cases{{.pattern = "*.txt", .accepted = ".a.txt.txt", .refused = "a.TXT"},
                                {.pattern = "?", .accepted = "é", .refused = "ab"},
                                {.pattern = "[a-cé]x", .accepted = "éx", .refused = "dx"},
                                {.pattern = "[!a-c]", .accepted = "d", .refused = "b"},
                                {.pattern = "[]-]", .accepted = "]", .refused = "a"},
                                {.pattern = "[^a]", .accepted = "^", .refused = "b"},
                                {.pattern = "[a", .accepted = "[a", .refused = "a"},
                                {.pattern = "a\\*", .accepted = "a\\b", .refused = "a*"},
                                {.pattern = "*a*b", .accepted = "aabab", .refused = "aaba"}};
  for (const auto& [pattern, accepted, refused] : cases) {
    EXPECT_TRUE(quilden::NamePattern(pattern).matches(accepted)) << pattern;
    EXPECT_FALSE(quilden::NamePattern(pattern).matches(refused)) << pattern;
  }
}

TEST(FileFinding, MatchesTheLastComponentsAtAnyDepth) {
  for (const char* name : {"a.c", "src/b.c", "src/deep/c.c", "lib/src/.d.c"}) put_file(name, "");
  fs::create_directory_symlink("src", "link");
  const std::vector<std::pair<const char*, const char*>> cases{
      {"*.c", "a.c lib/src/.d.c src/b.c src/deep/c.c"},
      {"./src/*.c", "lib/src/.d.c src/b.c"},
      {"src/**/?.c", "src/b.c src/deep/c.c"},
      {"src/**", "lib/src src src/deep"},
      {"l*/", "lib link"}};
  for (const auto& [pattern, expected] : cases) {
    auto paths =
        column(result_of(dump_line({{"action", "find"}, {"pattern", pattern}}))["matches"], "path");
    std::ranges::sort(paths);
    // Puts the working directory before each expected name: `a.c src/b.c` becomes two absolute
    // paths. This works because none of the names holds a space.
    EXPECT_EQ(join(paths, " "), here("") + replace_all(expected, " ", " " + here(""))) << pattern;
  }
  // Fractions are cut off, and a number below 1 is raised to 1.
  EXPECT_EQ(result_of(R"({"action": "find", "max_results": 2.9})")["count"], 2);
  EXPECT_EQ(result_of(R"({"action": "find", "max_results": -1})")["count"], 1);
  EXPECT_EQ(error_of(R"({"action": "find", "path": "a.c"})"), "Not a directory: a.c");
  EXPECT_THAT(error_of(R"({"action": "find", "pattern": "/*"})"), HasSubstr("relative"));
  EXPECT_EQ(error_of(R"({"action": "find", "path": "none"})"), "Directory not found: none");
}

}  // namespace
}  // namespace tavrel::test
