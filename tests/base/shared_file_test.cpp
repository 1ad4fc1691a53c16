/*
 * Checks the two parts of sharing one file between writers. Merging takes the common base, our
 * version and the one now in the file, and compares the outcome with an expected record. Noticing
 * changes is tried with two SharedFile objects on one path, each with its own memory of what it
 * last saw, so the steps build on each other and their order matters.
 */
#include "tavrel/base/shared_file.h"

#include "support/expect.h"
#include "support/scratch.h"
#include "tavrel/base/files.h"

namespace tavrel::test {
namespace {

TEST(MergeRecords, KeepsWhatEachSideChanged) {
  const struct {
    const char* base;
    const char* ours;
    const char* theirs;
    const char* merged;
  } cases[] = {
      // Different members of one record, and the same member on both sides.
      {.base = R"({"a": {"x": 1, "y": 1}})",
       .ours = R"({"a": {"x": 2, "y": 1}})",
       .theirs = R"({"a": {"x": 1, "y": 3}})",
       .merged = R"({"a": {"x": 2, "y": 3}})"},
      {.base = R"({"a": {"x": 1}})",
       .ours = R"({"a": {"x": 2}})",
       .theirs = R"({"a": {"x": 3}})",
       .merged = R"({"a": {"x": 2}})"},
      // Made on either side, or on both under one name: the file's order first.
      {.base = "{}",
       .ours = R"({"b": {"x": 1}})",
       .theirs = R"({"a": {"x": 2}})",
       .merged = R"({"a": {"x": 2}, "b": {"x": 1}})"},
      {.base = "{}",
       .ours = R"({"a": {"x": 1}})",
       .theirs = R"({"a": {"x": 2, "y": 2}})",
       .merged = R"({"a": {"x": 1, "y": 2}})"},
      // Removed on either side, whatever the other changed.
      {.base = R"({"a": {"x": 1}, "b": {"x": 1}})",
       .ours = R"({"b": {"x": 2}})",
       .theirs = R"({"a": {"x": 2}})",
       .merged = "{}"},
  };
  // When both sides changed the same member ours wins: x goes from 1 to 2 here and to 3 there, and
  // stays 2.
  for (const auto& [base, ours, theirs, merged] : cases) {
    EXPECT_EQ(merge_records(parse_json(base), parse_json(ours), parse_json(theirs)),
              parse_json(merged))
        << ours << " over " << theirs;
  }
}

TEST(SharedFile, NoticesEveryWriterButItself) {
  SharedFile mine("store.json");
  SharedFile other("store.json");
  // Nothing has been read yet, so even a missing file counts as changed.
  EXPECT_TRUE(mine.changed());
  EXPECT_EQ(mine.read(), std::nullopt);
  // Reading a missing file is a reading too: its absence is now what this object has seen.
  EXPECT_FALSE(mine.changed());
  other.write("1");
  EXPECT_TRUE(mine.changed());
  EXPECT_EQ(mine.read(), "1");
  mine.write("22");
  // A write also updates what the object remembers, so its own text does not come back to it as
  // news.
  EXPECT_FALSE(mine.changed());
  fs::remove("store.json");
  EXPECT_TRUE(mine.changed());

  put_file("store.json", "damaged");
  EXPECT_EQ(mine.read(), "damaged");
  // Marks the content as unfit, so that the next write moves it aside and returns where it went
  // instead of losing it.
  mine.set_damaged();
  const auto aside = mine.write("mended");
  ASSERT_TRUE(aside.has_value());
  EXPECT_EQ(read_bytes(*aside), "damaged");
  // The mark was used up by the write before, so this one replaces the file and sets nothing
  // aside.
  EXPECT_EQ(mine.write("again"), std::nullopt);
}

}  // namespace
}  // namespace tavrel::test
