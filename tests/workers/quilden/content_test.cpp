/*
 * Sends JSON commands to the worker that reads, writes, edits, copies and compares files, and
 * checks both the replies and what is on disk afterwards. Where a test needs it, the worker is
 * started in another way: without HOME, under a size limit, measured, or slowed. The tests of
 * names that change hands run a second thread, which renames files while the worker has them in
 * use. Where that thread learns from inotify that a name was opened, the watch has to exist before
 * the worker starts.
 */
#include <fmt/format.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <tuple>

#include "tavrel/base/channel.h"
#include "tavrel/base/scope_exit.h"
#include "tavrel/base/text.h"
#include "worker.h"

namespace tavrel::test {
namespace {

using ::testing::HasSubstr;

std::string edit(std::string_view edits) {
  return fmt::format(R"({{"action": "edit", "path": "a", "edits": {}}})", edits);
}

TEST(FileReading, DecodesLossilyAndKnowsEveryLineEnd) {
  // \r\n, a lone \r, \f and U+2028 each end a line, which makes five lines, but the content turns
  // just the first two into \n. \xff becomes one U+FFFD and the unfinished \xe2\x82 another. The
  // size counts the 25 bytes on disk, not the decoded text.
  put_file("a", "one\r\ntwo\rthree\f\xff\xe2\x82\u2028last");
  EXPECT_EQ(result_of(R"({"action": "read", "path": "a"})"),
            Json({{"content", "one\ntwo\nthree\f\uFFFD\uFFFD\u2028last"},
                  {"total_lines", 5},
                  {"path", here("a")},
                  {"size", 25}}));
  EXPECT_EQ(error_of(R"({"action": "read", "path": "~/none"})"), "File not found: ~/none");
  EXPECT_EQ(error_of(R"({"action": "read", "path": "a/b"})"), "File not found: a/b");
  EXPECT_EQ(error_of(R"({"action": "read"})"), "Not a file: ");
}

TEST(FileReading, SelectsAnInclusiveRangeOfLines) {
  put_file("a", "1\n2\n3\n4\n5");
  struct Case {
    const char* start;
    const char* end;
    const char* content;
  };
  const std::vector<Case> cases{{.start = "2", .end = "3", .content = "2\n3\n"},
                                {.start = "0", .end = "2", .content = "1\n2\n"},
                                {.start = "-4", .end = "2", .content = "1\n2\n"},
                                {.start = "5", .end = "3", .content = ""},
                                {.start = "4", .end = "99", .content = "4\n5"},
                                {.start = "3", .end = "-1", .content = "3\n4\n"},
                                {.start = "4", .end = "0", .content = "4\n5"},
                                {.start = "null", .end = "-9", .content = ""},
                                {.start = "4.9", .end = "null", .content = "4\n5"},
                                {.start = "-1e30", .end = "true", .content = "1\n"},
                                {.start = "1e30", .end = "1e30", .content = ""}};
  for (const auto& [start, end, content] : cases) {
    const Json result = result_of(fmt::format(
        R"({{"action": "read", "path": "a", "start_line": {}, "end_line": {}}})", start, end));
    EXPECT_EQ(member(result, "content"), content) << start << " to " << end;
    EXPECT_EQ(member(result, "total_lines"), 5);
  }
}

TEST(FilePaths, ResolveLinksFromLeftToRight) {
  fs::create_directories("real/deep");
  fs::create_directory_symlink("real/deep", "link");
  fs::create_symlink(here("real/later"), "dangling");
  fs::create_symlink("loop", "loop");
  // A link is followed before the .. after it, so link/.. is real and not the current directory. A
  // name that does not exist is dropped by its .. instead, and a write through a dangling link
  // creates the file that the link names.
  const std::vector<std::pair<const char*, const char*>> cases{{"~/./a", "a"},
                                                               {"link/../a", "real/a"},
                                                               {"none/../link//b", "real/deep/b"},
                                                               {"dangling", "real/later"}};
  for (const auto& [path, resolved] : cases) {
    EXPECT_EQ(result_of(dump_line({{"action", "write"}, {"path", path}}))["path"], here(resolved));
    EXPECT_TRUE(fs::is_regular_file(resolved)) << path;
  }
  EXPECT_THAT(error_of(R"({"action": "read", "path": "loop"})"), HasSubstr("symbolic links"));
}

TEST(FilePaths, FindTheHomesOfAccounts) {
  Command without_home = worker_command();
  // env starts the worker without HOME, so ~ has to come from the user database. "File not found"
  // is the good outcome below: the home was found, and just the file in it was missing.
  without_home.argv.insert(without_home.argv.begin(), {"env", "-u", "HOME"});
  struct Case {
    const char* path;
    Command worker;
    const char* error;
  };
  const std::vector<Case> cases{
      {.path = "~root/none", .worker = worker_command(), .error = "File not found: ~root/none"},
      {.path = "~/none", .worker = without_home, .error = "File not found: ~/none"},
      {.path = "~no-such-user/a",
       .worker = worker_command(),
       .error = "Could not determine home directory."},
      {.path = "~0/a", .worker = worker_command(), .error = "Could not determine home directory."}};
  for (const auto& [path, worker, error] : cases) {
    EXPECT_EQ(error_of(dump_line({{"action", "read"}, {"path", path}}), worker), error);
  }
}

TEST(FileWriting, CreatesDirectoriesUnlessToldNotToAndAppends) {
  error_of(R"({"action": "write", "path": "sub/a", "content": "x", "create_dirs": null})");
  EXPECT_FALSE(fs::exists("sub"));
  // é takes 2 bytes, \r\n 2 and b 1, which makes 5; the line end is kept as given. The next append
  // reports the size of the whole file, 6, and no count of lines.
  EXPECT_EQ(result_of(R"({"action": "append", "path": "sub/a", "content": "é\r\nb"})"),
            Json({{"path", here("sub/a")}, {"size", 5}, {"lines", 2}}));
  EXPECT_EQ(result_of(R"({"action": "append", "path": "sub/a", "content": "c"})"),
            Json({{"path", here("sub/a")}, {"size", 6}}));
  EXPECT_EQ(read_bytes("sub/a"), "é\r\nbc");
  EXPECT_THAT(error_of(R"({"action": "write", "path": "sub/a/b"})"), HasSubstr("Not a directory"));
}

TEST(FileContent, IsRefusedAtOnceForWhatIsNoRegularFile) {
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  fs::create_directory("dir");
  fs::create_symlink("/dev/zero", "device");
  put_file("a", "text");
  const std::vector<std::string_view> commands{
      R"({{"action": "read", "path": "{}"}})",
      R"({{"action": "write", "path": "{}", "content": "x"}})",
      R"({{"action": "append", "path": "{}", "content": "x"}})",
      R"({{"action": "edit", "path": "{}", "edits": [{{"find": "x"}}]}})",
      R"({{"action": "diff", "file_a": "{}", "file_b": "a"}})",
      R"({{"action": "diff", "file_a": "a", "file_b": "{}"}})"};
  // Opening a pipe waits for another process and reading /dev/zero does not end, so a worker that
  // went ahead would hang here rather than give a wrong answer.
  for (const char* path : {"pipe", "dir", "device", "/dev/zero"}) {
    for (const std::string_view command : commands) {
      EXPECT_EQ(error_of(fmt::format(fmt::runtime(command), path)),
                fmt::format("Not a file: {}", path))
          << fmt::format(fmt::runtime(command), path);
    }
  }
}

TEST(FileContent, IsJudgedByWhatWasOpenedWhileTheNameChangesHands) {
  put_file("a", "text");
  std::atomic<bool> done = false;
  // The name a flips between a pipe and a regular file. Each rename replaces it in one step, so a
  // exists at every moment and "File not found" would be a wrong reply.
  std::thread swapper([&] {
    while (!done) {
      ::mkfifo("next", 0600);
      fs::rename("next", "a");
      put_file("next", "text");
      fs::rename("next", "a");
    }
  });
  // Declared after the thread, so it runs before the thread's destructor, also when an assertion
  // returns early. A thread destroyed before it is joined ends the whole program.
  const ScopeExit stop([&] {
    done = true;
    swapper.join();
  });
  const std::vector<std::string_view> commands{
      R"({"action": "read", "path": "a"})",
      R"({"action": "edit", "path": "a", "edits": [{"find": "text", "replace": "text"}]})",
      R"({"action": "append", "path": "a", "content": ""})",
      R"({"action": "write", "path": "a", "content": "text"})",
      R"({"action": "diff", "file_a": "a", "file_b": "a"})",
      R"({"action": "grep", "regex": "x", "file_pattern": "a"})",
      R"({"action": "copy", "src": "a", "dst": "copy"})"};
  std::string input;
  for (int round = 0; round < 100; ++round) {
    for (const std::string_view command : commands) input.append(command).append("\n");
  }
  const std::string output = serve(input);
  const auto replies = split_lines(output);
  ASSERT_EQ(replies.size(), 100 * commands.size());
  for (const std::string_view line : replies) {
    const Json reply = parse_json(line);
    if (succeeded(reply)) continue;
    EXPECT_THAT(value_text(reply["error"]),
                testing::AnyOf("Not a file: a", "Not a file: " + here("a"),
                               "Changed while it was being written: a"))
        << line;
  }
}

/// The worker, with each of its looks at a file held back for `HELD_BACK` once made, so that a
/// name can change hands between a look and what follows it.
constexpr auto HELD_BACK = std::chrono::milliseconds(50);

Command slowed_worker() {
  Command worker = worker_command();
  // strace becomes the program and the worker its argument. The delay counts in microseconds, so
  // 50 ms goes in as 50000, and it comes at the end of the call, when the answer is made but the
  // worker has not seen it. -qq and -o keep the tracer's own lines out of the worker's error
  // stream.
  worker.argv.insert(worker.argv.begin(),
                     {"strace", "-qq", "-o", "/dev/null", "-e", "trace=newfstatat", "-e",
                      fmt::format("inject=newfstatat:delay_exit={}",
                                  std::chrono::microseconds(HELD_BACK).count())});
  // The leak checker of a sanitized build cannot work under a tracer.
  worker.env["ASAN_OPTIONS"] = "detect_leaks=0";
  return worker;
}

/// The number of times that "a" was opened, by the next events of `watch`.
int opens_of_a(int watch) {
  // Waits until there is an event, and one read may bring several. Each is a header and `len`
  // bytes of padded name, so the step to the next adds both.
  std::array<char, 4096> events{};
  const ssize_t size = ::read(watch, events.data(), events.size());
  int opens = 0;
  for (std::size_t at = 0; size > 0 && at < static_cast<std::size_t>(size);) {
    const auto* event = reinterpret_cast<const inotify_event*>(&events[at]);
    if (event->len > 0 && std::string_view(event->name) == "a") ++opens;
    at += sizeof(inotify_event) + event->len;
  }
  return opens;
}

/// Once "a" has been opened `opens` times, makes it a link to `target`, halfway through the second
/// look at a file that follows, whose result is made already.
void swap_after_opens(int watch, int opens, const fs::path& target) {
  for (int seen = 0; seen < opens;) seen += opens_of_a(watch);
  // 75 ms after the opening: the first look is held until about 50 ms and the second until about
  // 100, so the name changes while the second is held.
  std::this_thread::sleep_for(HELD_BACK * 3 / 2);
  // Made under another name and renamed into place, so that a turns from file to link without a
  // moment in which it is missing.
  fs::create_symlink(target, "link");
  fs::rename("link", "a");
}

// Once the worker has opened the file to judge it, the name becomes a link to a pipe or to a
// private file elsewhere, in the middle of the look that follows the opening. What is replaced is
// the file that was judged, or nothing, never what the link leads to.
TEST(FileChanging, ReplacesOnlyWhatItJudgedWhileTheNameChangesHands) {
  fs::create_directory("other");
  ASSERT_EQ(::mkfifo("other/pipe", 0600), 0);
  const auto put_secret = [] {
    fs::permissions(put_file("other/secret", "secret"), fs::perms(0600));
  };
  put_secret();
  put_file("source", "new");
  struct Case {
    std::string_view command;
    int earlier_opens;  ///< Of the name, before it is opened to be replaced.
  };
  const std::vector<Case> cases{
      {.command = R"({"action": "write", "path": "a", "content": "new"})", .earlier_opens = 0},
      {.command = R"({"action": "copy", "src": "source", "dst": "a"})", .earlier_opens = 0},
      {.command =
           R"({"action": "edit", "path": "a", "edits": [{"find": "old", "replace": "new"}]})",
       .earlier_opens = 1},
  };
  for (const Case& each : cases) {
    const std::string_view command = each.command;
    for (int run = 0; run < 3; ++run) {
      // a is open to everyone and the secret to its owner alone, so a worker that passed a's mode
      // on through the link would be caught by the check of permissions below.
      fs::permissions(put_file("a", "old"), fs::perms(0666));
      const char* const elsewhere = run == 1 ? "other/secret" : "other/pipe";
      const Descriptor watch(::inotify_init1(IN_CLOEXEC));
      ASSERT_GE(::inotify_add_watch(watch.get(), ".", IN_OPEN), 0);
      std::thread swapper(
          [&] { swap_after_opens(watch.get(), each.earlier_opens + 1, here(elsewhere)); });
      const Json reply = parse_json(serve(std::string(command) + "\n", slowed_worker()));
      // The thread ends when it has counted its openings, so `earlier_opens` has to follow how
      // often the worker opens the name; with too high a number this would wait forever.
      swapper.join();
      struct stat pipe{};
      ASSERT_EQ(::lstat("other/pipe", &pipe), 0);
      EXPECT_TRUE(S_ISFIFO(pipe.st_mode)) << command;
      EXPECT_EQ(read_bytes("other/secret"), "secret") << command;
      EXPECT_EQ(fs::status("other/secret").permissions(), fs::perms(0600)) << command;
      // On a machine too busy to swap in time, the command ends before the name changes hands.
      if (!succeeded(reply)) {
        EXPECT_THAT(value_text(reply["error"]), HasSubstr("Changed while it was being written: "))
            << command;
      }
      fs::remove("a");
      if (!S_ISFIFO(pipe.st_mode)) {
        fs::remove("other/pipe");
        ASSERT_EQ(::mkfifo("other/pipe", 0600), 0);
      }
      put_secret();
    }
  }
}

// Once an edit of a large file has opened it, its name is saved over by rename, as an editor
// saves, or made a link to a private file, at several moments of the edit's run. What was saved
// there, and the private file, are never written over: the edit is refused, or it had ended.
TEST(FileChanging, AnEditNeverWritesOverWhatTookItsNameAfterTheRead) {
  fs::create_directory("other");
  std::string old_text;
  // A line has 12 bytes, so 6 MiB take 524288 of them, each with one text to replace. That gives
  // the edit a run long enough to be struck in the middle.
  for (int line = 0; old_text.size() < (std::size_t{6} << 20U); ++line) {
    old_text += fmt::format("{:07} old\n", line);
  }
  const std::string command = edit(R"([{"find": "old", "replace": "new", "all": true}])") + "\n";
  put_file("a", old_text);
  // Times an undisturbed edit, start of the process included. The moments below are fractions of
  // it: for a run of 200 ms, 0.1 is 20 ms after the opening.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(succeeded(parse_json(serve(command))));
  const auto whole_run = std::chrono::steady_clock::now() - start;

  struct Change {
    const char* name;
    std::function<void()> make;
    std::function<void(const std::string& when)> check;
  };
  const std::vector<Change> changes{
      {.name = "a save by rename",
       .make =
           [] {
             put_file("new", "saved");
             fs::rename("new", "a");
           },
       .check =
           [](const std::string& when) {
             EXPECT_TRUE(read_bytes("a") == "saved")
                 << "a has " << fs::file_size("a") << " bytes, " << when;
           }},
      {.name = "a link to a private file",
       .make =
           [] {
             fs::create_symlink(here("other/secret"), "link");
             fs::rename("link", "a");
           },
       .check =
           [](const std::string& when) {
             EXPECT_TRUE(read_bytes("other/secret") == "secret")
                 << "other/secret has " << fs::file_size("other/secret") << " bytes, " << when;
             EXPECT_EQ(fs::status("other/secret").permissions(), fs::perms(0600)) << when;
           }},
  };
  for (const Change& change : changes) {
    for (const double moment : {0.0, 0.02, 0.05, 0.1, 0.2, 0.4}) {
      const std::string when = fmt::format("{} at {} of the edit's run", change.name, moment);
      put_file("a", old_text);
      fs::permissions(put_file("other/secret", "secret"), fs::perms(0600));
      const Descriptor watch(::inotify_init1(IN_CLOEXEC));
      ASSERT_GE(::inotify_add_watch(watch.get(), ".", IN_OPEN), 0);
      std::thread changer([&] {
        while (opens_of_a(watch.get()) == 0) {
        }
        std::this_thread::sleep_for(whole_run * moment);
        change.make();
      });
      const Json reply = parse_json(serve(command));
      changer.join();
      change.check(when);
      if (!succeeded(reply)) {
        EXPECT_EQ(reply["error"], "Changed while it was being written: a") << when;
      }
      // a may be a link to the secret by now, and the next round writes old_text to that name.
      fs::remove("a");
    }
  }
}

TEST(FileContent, OfAHugeFileIsReadByRangesRefusedByADiffAndCopiedWithItsHoles) {
  // 3 GiB, with 14 bytes of data at the start. truncate adds the rest as a hole, which takes up no
  // disk space and reads as zeros. It has no line end, so it is the fourth line by itself.
  constexpr std::int64_t HUGE_SIZE = std::int64_t{3} << 30U;
  ASSERT_EQ(::truncate(put_file("huge", "one\ntwo\nthree\n").c_str(), HUGE_SIZE), 0);
  put_file("a", "a\n");
  const auto read = [](std::int64_t start, std::int64_t end) {
    return dump_line(
        {{"action", "read"}, {"path", "huge"}, {"start_line", start}, {"end_line", end}});
  };
  const std::vector<std::tuple<std::int64_t, std::int64_t, const char*>> ranges{
      {2, 3, "two\nthree\n"}, {0, -1, "one\ntwo\nthree\n"}, {-5, 1, "one\n"}};
  for (const auto& [start, end, content] : ranges) {
    const Json reply = parse_json(serve(read(start, end) + "\n", measured_worker()));
    EXPECT_EQ(reply["result"], Json({{"content", content},
                                     {"total_lines", 4},
                                     {"path", here("huge")},
                                     {"size", HUGE_SIZE}}))
        << start << " to " << end;
    EXPECT_LT(peak_megabytes(), 256U);
  }
  EXPECT_EQ(error_of(read(3, 4)),
            "Line 4 of " + here("huge") + " is longer than 16777216 bytes, too long to read");
  EXPECT_EQ(error_of(R"({"action": "diff", "file_a": "a", "file_b": "huge"})"),
            "Too large to compare: huge has 3221225472 bytes, and a diff takes at most 33554432");

  const std::string start = "data before a hole of 64 MiB\n";
  ASSERT_EQ(::truncate(put_file("holes", start).c_str(), std::int64_t{64} << 20U), 0);
  // Onto a new name, and onto a file that is there, which a draft replaces.
  put_file("there", std::string(4096, 'x'));
  for (const char* target : {"copy", "there"}) {
    result_of(dump_line({{"action", "copy"}, {"src", "holes"}, {"dst", target}}));
    struct stat copy{};
    ASSERT_EQ(::stat(target, &copy), 0);
    EXPECT_EQ(copy.st_size, std::int64_t{64} << 20U) << target;
    // st_blocks counts units of 512 bytes, so this is the space in use. Holes filled with zeros
    // would bring it to 64 MiB.
    EXPECT_LT(copy.st_blocks * 512, 1 << 20) << target;
    EXPECT_EQ(read_bytes(target).substr(0, start.size()), start) << target;
  }
  // A file of two names is written in place, where the holes must overwrite what was there.
  put_file("linked", std::string(std::size_t{1} << 20U, 'x'));
  ASSERT_EQ(::link("linked", "other_name"), 0);
  result_of(R"({"action": "copy", "src": "holes", "dst": "linked"})");
  // Read by the other name, which shows that both still lead to one file. The source has no x, so
  // one found here would come from the old content, where a hole was passed over.
  const std::string linked = read_bytes("other_name");
  EXPECT_EQ(linked.size(), std::size_t{64} << 20U);
  EXPECT_EQ(linked.find('x'), std::string::npos);
  EXPECT_EQ(linked.substr(0, start.size()), start);
}

TEST(FileWriting, AFailureLeavesTheOldContent) {
  Command limited = worker_command();
  // Caps each file the worker writes at 1000 bytes. The commands below would leave a with 5000 or
  // more, so each one runs into the cap.
  limited.argv.insert(limited.argv.begin(), {"prlimit", "--fsize=1000"});
  const std::string large(5000, 'x');
  put_file("a", "old");
  put_file("large", large);
  for (const std::string& command :
       {dump_line({{"action", "write"}, {"path", "a"}, {"content", large}}),
        dump_line({{"action", "append"}, {"path", "a"}, {"content", large}}),
        dump_line({{"action", "copy"}, {"src", "large"}, {"dst", "a"}}),
        edit(R"([{"find": "old", "replace": ")" + large + "\"}]")}) {
    EXPECT_THAT(error_of(command, limited), HasSubstr("File too large"));
    // Renaming a draft over a needs no write permission on a itself, so this refusal shows that
    // the mode of a counts all the same.
    const Restricted read_only("a", fs::perms::owner_read);
    EXPECT_THAT(error_of(command), HasSubstr("Permission denied"));
    EXPECT_EQ(read_bytes("a"), "old");
  }
  error_of(R"({"action": "copy", "src": "large", "dst": "new"})", limited);
  EXPECT_EQ(result_of(R"({"action": "list"})")["count"], 2);
}

TEST(FileWriting, KeepsExtendedAttributes) {
  put_file("a", "old");
  ASSERT_EQ(::setxattr("a", "user.tag", "red", 3, 0), 0);
  result_of(R"({"action": "write", "path": "a", "content": "new"})");
  // Asked without a buffer, getxattr returns the size of the value: 3 for red. A new file put in
  // place of the old has the tag just when it was carried over.
  EXPECT_EQ(::getxattr("a", "user.tag", nullptr, 0), 3);
}

TEST(FileEditing, AppliesItemsInOrder) {
  struct Case {
    const char* edits;
    const char* content;
    int changes;
  };
  // An item whose find is empty, null or 0 is passed over, and one without replace deletes what it
  // finds. Without all the first match is taken, and the text "false" counts as true: aaaaa holds
  // aa twice without overlap. Later items see the work of earlier ones, so aaaaa\n becomes aaaab
  // and then aaac. Line ends turn into \n even when nothing else changes.
  const std::vector<Case> cases{
      {.edits = "[]", .content = "aaaaa\n", .changes = 0},
      {.edits = R"([{"find": "", "replace": 5}, {"find": null}, {"find": 0}])",
       .content = "aaaaa\n",
       .changes = 0},
      {.edits = R"([{"find": "aa"}])", .content = "aaa\n", .changes = 1},
      {.edits = R"([{"find": "aa", "replace": "<aa>", "all": "false"}])",
       .content = "<aa><aa>a\n",
       .changes = 2},
      {.edits = R"([{"find": "a\n", "replace": "b"}, {"find": "ab", "replace": "c"}])",
       .content = "aaac",
       .changes = 2}};
  for (const auto& [edits, content, changes] : cases) {
    put_file("a", "aaaaa\r\n");
    EXPECT_EQ(result_of(edit(edits))["changes"], changes) << edits;
    EXPECT_EQ(read_bytes("a"), content) << edits;
  }
  // Goes on from the aaac that the last case left. Neither side ends in a newline, so the two
  // lines of the diff run together.
  EXPECT_EQ(result_of(edit(R"([{"find": "c", "replace": "d"}])")),
            Json({{"path", here("a")},
                  {"changes", 1},
                  {"diff", "--- a/a\n+++ b/a\n@@ -1 +1 @@\n-aaac+aaad"}}));
}

TEST(FileEditing, WritesNothingUnlessEveryItemApplies) {
  EXPECT_EQ(error_of(edit("[]")), "File not found: a");
  const std::string long_text(100, 'z');
  // Text that is not found is quoted as Python's repr would quote it, and cut after 100
  // characters, not bytes: of é and 100 z, é and 99 z are shown.
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"({"find": "it's\n"})", R"(Text not found in file: "it's\n")"},
      {R"({"find": "'\"\\ é\u00a0\u200b\udb80\udc00"})",
       R"(Text not found in file: '\'"\\ é\xa0\u200b\U000f0000')"},
      {R"({"find": "é)" + long_text + "\"}",
       "Text not found in file: 'é" + long_text.substr(1) + "'"},
      {R"({"find": "two", "replace": null})",
       "'command.edits[1].replace' must be a text, not null"},
      {R"({"find": 2})", "'command.edits[1].find' must be a text, not a number"},
      {R"({"find": "two", "replce": "x"})",
       "Unknown parameter 'command.edits[1].replce': did you mean 'replace'?"},
      {R"({"Find": "two"})", "Unknown parameter 'command.edits[1].Find': did you mean 'find'?"},
      {"7", "'command.edits[1]' must be an object, not a number"}};
  put_file("a", "one two");
  for (const auto& [item, error] : cases) {
    // The bad item comes second, after one that would apply, so an untouched file shows that the
    // first was held back too.
    EXPECT_EQ(error_of(edit(R"([{"find": "one"}, )" + item + "]")), error);
    EXPECT_EQ(read_bytes("a"), "one two");
  }
  put_file("a", "one \xff");
  EXPECT_THAT(error_of(edit(R"([{"find": "one"}])")), HasSubstr("UTF-8"));
  EXPECT_EQ(read_bytes("a"), "one \xff");
}

TEST(FileEditing, ADiffTooLongForTheReplyIsCutAndTheEditStillReported) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += fmt::format("é {}\n", i);
  put_file("a", text);
  const std::string output = serve(edit(R"([{"find": "é", "replace": "e", "all": true}])") + "\n");
  EXPECT_LE(output.size(), WORKER_REPLY_LIMIT + 1);
  const Json result = member(parse_json(output), "result");
  EXPECT_EQ(result["changes"], 3000);
  EXPECT_EQ(result["diff_cut"], true);
  const std::string diff = value_text(result["diff"]);
  EXPECT_THAT(diff, testing::StartsWith("--- a/a\n+++ b/a\n@@ -1,3000 +1,3000 @@\n-é 0\n"));
  // The cut falls at the end of a line, and what is left still fills over half of the reply.
  EXPECT_THAT(diff, testing::EndsWith("\n"));
  EXPECT_GT(diff.size(), WORKER_REPLY_LIMIT / 2);
  EXPECT_EQ(read_bytes("a"), replace_all(text, "é", "e"));
}

}  // namespace
}  // namespace tavrel::test
