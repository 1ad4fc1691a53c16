/*
 * Checks the worker's delete, move, copy and mkdir actions, with the weight on what they refuse
 * and what a failure leaves behind. Most tests build a small tree in the working directory, send
 * requests as JSON lines, and compare the names, contents and messages afterwards. Some run the
 * worker under another program that gives it a root directory of its own, a limit on file sizes,
 * slow system calls or another user. Where a test needs two file systems, the second one is a
 * temporary directory under /dev/shm.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "tavrel/base/channel.h"
#include "tavrel/base/scope_exit.h"
#include "tavrel/base/text.h"
#include "worker.h"

namespace tavrel::test {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

std::string transfer(const char* action, std::string_view src, std::string_view dst) {
  return dump_line({{"action", action}, {"src", src}, {"dst", dst}});
}

// Gives names only, so a test that cares about contents has to read them as well. Links are listed
// but not entered.
std::vector<std::string> tree(std::string_view path = ".") {
  const Json listing =
      result_of(dump_line({{"action", "list"}, {"path", path}, {"recursive", true}}));
  return column(member(listing, "entries"), "path");
}

TEST(FileDeleting, RemovesATreeButNeverWhatALinkPointsTo) {
  put_file("kept/a", "");
  put_file("doomed/.hidden/b", "");
  // Its target is relative to `doomed`, so it leads to `kept` beside it.
  fs::create_directory_symlink("../kept", "doomed/link");
  fs::create_directory_symlink("kept", "link");
  fs::create_symlink("none", "dangling");

  EXPECT_EQ(error_of(R"({"action": "delete"})"), "'path' must not be empty");
  EXPECT_EQ(error_of(R"({"action": "delete", "path": "none"})"), "Not found: none");
  // The final slash does not make the link stand for its directory: the link goes, and the answer
  // names it without the slash.
  EXPECT_EQ(result_of(R"({"action": "delete", "path": "link/"})"),
            Json({{"deleted", here("link")}}));
  result_of(R"({"action": "delete", "path": "dangling"})");
  result_of(R"({"action": "delete", "path": "doomed"})");
  EXPECT_THAT(tree(), ElementsAre("kept", "kept/a"));
}

TEST(FileDeletingAndMoving, RefuseTheDotsAndTheWorkingDirectory) {
  put_file("dir/a", "");
  const auto before = tree();
  // With the name of the working directory, `../name` reaches it by a path that does not end in
  // dots.
  const std::string home = fs::current_path().filename();
  constexpr std::string_view DOTS = "'.' or '..'";
  constexpr std::string_view HERE = "the working directory";
  // The dots are judged first, by the last component as written: `../name/dir/..` is the working
  // directory too, yet gets the message about dots. `~` is the working directory here because the
  // tests have it as their home.
  const std::vector<std::pair<std::string, std::string_view>> cases{
      {".", DOTS},      {"..", DOTS},         {"./", DOTS},
      {"dir/.", DOTS},  {"dir/..//", DOTS},   {"../" + home + "/dir/..", DOTS},
      {here(""), HERE}, {"../" + home, HERE}, {"~", HERE}};
  for (const auto& [path, refused] : cases) {
    EXPECT_EQ(error_of(dump_line({{"action", "delete"}, {"path", path}})),
              fmt::format("Cannot delete {}: {}", refused, path));
    EXPECT_EQ(error_of(transfer("move", path, "/tmp/elsewhere")),
              fmt::format("Cannot move {}: {}", refused, path));
    // Compared after each pair of requests, so that a failure names the path that did the damage.
    EXPECT_EQ(tree(), before) << path;
  }
}

/// The worker with `jail` as its root directory and /home/u/cwd as its working directory, in a
/// namespace of its own, so that whatever it removes lies in the jail. /home/u is a second mount
/// of /mounted. A worker that is not linked statically, as under the sanitizers, gets copies of
/// its libraries there, and /proc.
Command jailed_worker(const fs::path& jail) {
  fs::create_directories(jail / "home/u");
  // The mount over /home/u makes this directory appear as /home/u/cwd.
  fs::create_directories(jail / "mounted/cwd");
  fs::create_directories(jail / "dev");
  // A file can only be mounted over a file that exists.
  put_file(jail / "dev/null", "");
  fs::copy_file(worker_command().argv.back(), jail / "quilden");
  // The jail is `$1`, as the `sh` before it is `$0`. Mapping the user to root allows the mounts,
  // and the mount namespace takes them away again when the worker ends. `ldd` fails for a static
  // program, which skips the copying; otherwise each library keeps its path, so /lib64/libc.so.6
  // lands in lib64 below the jail. The `exec` puts the worker in the place of the shell.
  return {.argv = {"unshare", "--map-root-user", "--mount", "sh", "-c",
                   R"(if ldd "$1/quilden" >/dev/null 2>&1; then
                        for library in $(ldd "$1/quilden" | grep -o '/[^ ]*'); do
                          mkdir -p "$1${library%/*}" && cp -L "$library" "$1$library" || exit 1
                        done
                        mkdir -p "$1/proc" && mount --rbind /proc "$1/proc" || exit 1
                      fi
                      mount --bind /dev/null "$1/dev/null" &&
                      mount --bind "$1/mounted" "$1/home/u" &&
                      exec unshare --root="$1" --wd=/home/u/cwd /quilden)",
                   "sh", jail.native()}};
}

TEST(FileDeletingAndMoving, RefuseTheRootAndEveryDirectoryThatHoldsTheWorkingDirectory) {
  const fs::path jail = fs::absolute("jail");
  const Command worker = jailed_worker(jail);
  // Besides being there to survive, it makes the directory that `/etc/../home` passes through.
  put_file(jail / "etc/passwd", "");
  fs::create_directory_symlink("/home", jail / "link");
  constexpr std::string_view ROOT = "the root directory";
  constexpr std::string_view HOLDS = "a directory that holds the working directory";
  // `/mounted` and `/home/u` are one directory under two names, so comparing paths as text would
  // not find that `/mounted` holds the working directory. `../../u` starts at /home/u/cwd and
  // leads to /home/u.
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      {"/", ROOT},         {"//", ROOT},        {"/home", HOLDS},
      {"/home/u/", HOLDS}, {"../../u", HOLDS},  {"/etc/../home", HOLDS},
      {"/link/u", HOLDS},  {"/mounted", HOLDS}, {"/mounted/cwd", "the working directory"}};
  for (const auto& [path, refused] : cases) {
    EXPECT_EQ(error_of(dump_line({{"action", "delete"}, {"path", path}}), worker),
              fmt::format("Cannot delete {}: {}", refused, path));
    EXPECT_EQ(error_of(transfer("move", path, "/elsewhere"), worker),
              fmt::format("Cannot move {}: {}", refused, path));
  }
  EXPECT_TRUE(fs::exists(jail / "etc/passwd"));
  EXPECT_TRUE(fs::is_directory(jail / "mounted/cwd"));
  EXPECT_FALSE(fs::exists(jail / "elsewhere"));
}

TEST(FileDeletingAndMoving, RefuseTheCallersWorkingDirectoryAndThoseThatHoldIt) {
  fs::create_directories("A/B/C");
  fs::create_directories("elsewhere");
  fs::create_directory_symlink("A", "link");
  Command worker = worker_command();
  // The worker itself runs elsewhere and learns the caller's directory from the environment, so
  // its own working directory cannot be what these refusals come from.
  worker.working_dir = here("elsewhere");
  worker.env[CALLER_DIR_VARIABLE] = here("A/B");
  constexpr std::string_view CALLERS = "the caller's working directory";
  const std::string holds = "a directory that holds the caller's working directory";
  // `../A` is relative to the worker's directory, and `link/B/` reaches the caller's directory
  // through a link.
  const std::vector<std::pair<std::string, std::string_view>> cases{
      {here("A"), holds}, {"../A", holds}, {here("A/B"), CALLERS}, {here("link/B/"), CALLERS}};
  for (const auto& [path, refused] : cases) {
    EXPECT_EQ(error_of(dump_line({{"action", "delete"}, {"path", path}}), worker),
              fmt::format("Cannot delete {}: {}", refused, path));
    EXPECT_EQ(error_of(transfer("move", path, here("moved")), worker),
              fmt::format("Cannot move {}: {}", refused, path));
  }
  EXPECT_TRUE(fs::is_directory("A/B/C"));
  EXPECT_FALSE(fs::exists("moved"));
  // What lies below the caller's directory may still go.
  const Json deleted =
      parse_json(serve(dump_line({{"action", "delete"}, {"path", "../A/B/C"}}) + "\n", worker));
  EXPECT_TRUE(succeeded(deleted)) << dump_line(deleted);
}

TEST(FileMoving, RenamesReplacesOrMovesIntoADirectory) {
  put_file("a", "first");
  put_file("b", "second");
  // Moving a file onto itself succeeds and changes nothing.
  result_of(transfer("move", "a", "./a"));
  // Makes the directories that are missing on the way.
  result_of(transfer("move", "a", "new/deep/c"));
  result_of(transfer("move", "b", "new/deep/c"));
  fs::create_directory_symlink("new", "link");
  // A link to a directory as the target means moving into that directory, and the answer gives the
  // directory that it leads to.
  EXPECT_EQ(result_of(transfer("move", "new/deep/c", "link")),
            Json({{"from", here("new/deep/c")}, {"to", here("new")}}));
  // As the source, the link itself is moved and `new` stays where it is.
  result_of(transfer("move", "link", "renamed"));
  EXPECT_TRUE(fs::is_symlink("renamed"));
  EXPECT_THAT(tree(), ElementsAre("new", "new/c", "new/deep", "renamed"));
  EXPECT_EQ(read_bytes("new/c"), "second");
}

TEST(FileMoving, ARefusalChangesNothing) {
  put_file("a", "outer");
  put_file("dir/a", "inner");
  fs::create_symlink("a", "link");
  fs::create_hard_link("a", "twin");
  const auto before = tree();
  struct Case {
    const char* src;
    const char* dst;
    const char* error;
  };
  // `a` cannot go into `dir`, which holds another `a`. The refusal for the missing source must
  // come before `new` is made, or the tree would differ. A plain rename between two names of one
  // file succeeds and leaves both, so `twin` needs a check of its own.
  const std::vector<Case> cases{{.src = "", .dst = "b", .error = "'src' must not be empty"},
                                {.src = "dir/a", .dst = "", .error = "'dst' must not be empty"},
                                {.src = "none", .dst = "new/b", .error = "Source not found: none"},
                                {.src = "a", .dst = "dir", .error = "already exists"},
                                {.src = "dir", .dst = "dir/new/deep", .error = "into itself"},
                                {.src = "dir", .dst = "a", .error = "Not a directory"},
                                {.src = "link", .dst = "a", .error = "the same file"},
                                {.src = "twin", .dst = "a", .error = "the same file"}};
  for (const auto& [src, dst, error] : cases) {
    EXPECT_THAT(error_of(transfer("move", src, dst)), HasSubstr(error));
    EXPECT_EQ(tree(), before) << src << " to " << dst;
  }
  // The tree shows names only, and `a` was the target of three refused moves.
  EXPECT_EQ(read_bytes("a"), "outer");
}

TEST(FileMoving, BetweenFileSystemsTheSourceGoesOnlyOnceItIsCopied) {
  std::string elsewhere = "/dev/shm/tavrel_XXXXXX";
  ASSERT_NE(::mkdtemp(elsewhere.data()), nullptr);
  const ScopeExit remove([&] { fs::remove_all(elsewhere); });
  put_file("dir/sub/a", "content");
  fs::create_symlink("sub/a", "dir/link");
  {
    // The file cannot be copied while this lasts, so the move must fail, leave nothing at the
    // target and keep the source for the second try below.
    const Restricted unreadable("dir/sub/a", fs::perms::none);
    EXPECT_THAT(error_of(transfer("move", "dir", elsewhere)), HasSubstr("Permission denied"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
  }
  result_of(transfer("move", "dir", elsewhere));
  EXPECT_FALSE(fs::exists("dir"));
  // A move keeps links as links, with their text unchanged; being relative, this one leads to the
  // moved file.
  EXPECT_EQ(fs::read_symlink(elsewhere + "/dir/link"), "sub/a");
  EXPECT_EQ(read_bytes(elsewhere + "/dir/link"), "content");
}

TEST(FileCopyingAndMoving, NameWhatWasAskedForNeverAHiddenDraft) {
  std::string elsewhere = "/dev/shm/tavrel_XXXXXX";
  ASSERT_NE(::mkdtemp(elsewhere.data()), nullptr);
  const ScopeExit remove([&] { fs::remove_all(elsewhere); });
  // Five times the size that the limited worker may write.
  put_file("dir/sub/large", std::string(5000, 'x'));
  fs::create_symlink("large", "dir/sub/link");
  Command limited = worker_command();
  // Goes in front of the worker's own command, which `prlimit` then runs.
  limited.argv.insert(limited.argv.begin(), {"prlimit", "--fsize=1000"});
  const auto names_only = [](const std::string& file) {
    return AllOf(HasSubstr(file + ": File too large"), Not(HasSubstr(".tavrel-")));
  };
  // Copying follows links, so `large` and `link` both stand for a file that is too large. Either
  // may fail first, and the expected text stops at the letter that they share.
  EXPECT_THAT(error_of(transfer("copy", "dir", "copy"), limited),
              AllOf(HasSubstr(here("copy/sub/l")), HasSubstr(": File too large"),
                    Not(HasSubstr(".tavrel-"))));
  EXPECT_FALSE(fs::exists("copy"));  // A tree that the disk cannot hold is not put in place.
  // A move copies `link` as a link, so only `large` can fail here.
  EXPECT_THAT(error_of(transfer("move", "dir", elsewhere + "/moved"), limited),
              names_only(elsewhere + "/moved/sub/large"));
  {
    // Without the right to write, no new name can be made in the directory.
    const Restricted closed(elsewhere, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(error_of(transfer("move", "dir/sub/link", elsewhere + "/link")),
              elsewhere + "/link: Permission denied");
  }
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST(FileCopying, CopiesContentPermissionsAndTime) {
  const std::string content(200'000, 'x');
  put_file("a", content);
  // Longer than what replaces it, so that a tail of the old content would show.
  put_file("dir/a", content + "longer");
  fs::permissions("a", fs::perms(0751));
  // Far in the past, so that the moment of copying cannot pass for the time of the source.
  fs::last_write_time("a", fs::last_write_time("a") - std::chrono::hours(100));

  EXPECT_EQ(result_of(transfer("copy", "a", "dir")),
            Json({{"from", here("a")}, {"to", here("dir")}}));
  EXPECT_EQ(read_bytes("dir/a"), content);
  EXPECT_EQ(fs::status("dir/a").permissions(), fs::perms(0751));
  EXPECT_EQ(fs::last_write_time("dir/a"), fs::last_write_time("a"));

  // With nothing to copy, the target must still be emptied.
  put_file("empty", "");
  result_of(transfer("copy", "empty", "dir/a"));
  EXPECT_EQ(read_bytes("dir/a"), "");

  // Opening `twin` to write it anew would empty `a` as well, so the copy must be refused before
  // that.
  fs::create_hard_link("a", "twin");
  EXPECT_THAT(error_of(transfer("copy", "a", "twin")), HasSubstr("the same file"));
  EXPECT_EQ(read_bytes("a"), content);
  EXPECT_EQ(error_of(transfer("copy", "none", "b")), "Source not found: none");
}

TEST(FileCopying, GivesWhatReadingTheSourceGivesWhateverItsSizeSays) {
  // /proc says 0 bytes, and gives the second in more than one read; /sys says 4096 for fewer.
  const std::vector<std::string> sources{"/proc/version", "/proc/crypto",
                                         "/sys/devices/system/cpu/kernel_max"};
  // A new name, a name to be replaced, and a file whose second name would go on holding the old
  // content if the first were replaced.
  const std::vector<std::pair<std::string, std::function<void()>>> targets{
      {"a new name", [] {}},
      {"a file that is there", [] { put_file("target", "old content"); }},
      {"a file with a second name, written in place",
       [] { fs::create_hard_link(put_file("target", "old content"), "twin"); }},
  };
  for (const std::string& source : sources) {
    const std::string content = read_bytes(source);
    // If the size told the truth, the source would not test anything.
    ASSERT_NE(content.size(), fs::file_size(source)) << source;
    for (const auto& [target, prepare] : targets) {
      // Both go before each round, as making `twin` again would fail while it exists.
      fs::remove("target");
      fs::remove("twin");
      prepare();
      result_of(transfer("copy", source, "target"));
      EXPECT_EQ(read_bytes("target"), content) << source << " onto " << target;
    }
  }
}

/// A file of `EXTENTS` stretches of `DATA` bytes of letters, with as long a hole between two.
constexpr std::size_t DATA = std::size_t{1} << 20U;
// The stretches start at every second MiB, so the last one begins at 14 MiB and the file ends at
// 15 MiB.
constexpr std::size_t EXTENTS = 8;

void put_extents(const fs::path& path) {
  const Descriptor file = open_file(path, O_WRONLY | O_CREAT | O_TRUNC);
  std::string letters(DATA, '\n');
  for (std::size_t i = 0; i < DATA; ++i) {
    if (i % 64 != 63) letters[i] = static_cast<char>('a' + i / 64 % 26);
  }
  for (std::size_t extent = 0; extent < EXTENTS; ++extent) {
    // Skipping an equal length after each stretch leaves the holes, as those bytes are never
    // written.
    ASSERT_EQ(::pwrite(file.get(), letters.data(), DATA, static_cast<off_t>(2 * extent * DATA)),
              static_cast<ssize_t>(DATA));
  }
}

// The worker is held back after each stretch that the system copies, and meanwhile the test cuts
// the source short, in the hole after the first stretch.
TEST(FileCopying, OfASourceThatShrinksMeanwhileIsNeverPadded) {
  Command worker = worker_command();
  // Each `copy_file_range` returns 0.3 seconds late, which gives the test the time to cut the
  // source between two of them.
  worker.argv.insert(worker.argv.begin(),
                     {"strace", "-qq", "-o", "/dev/null", "-e", "trace=copy_file_range", "-e",
                      "inject=copy_file_range:delay_exit=300000"});
  worker.env["ASAN_OPTIONS"] = "detect_leaks=0";  // The leak checker cannot work under a tracer.
  // 1.5 MiB, halfway through the hole that reaches from 1 to 2 MiB.
  constexpr off_t CUT = DATA + DATA / 2;
  for (const bool existing : {false, true}) {
    put_extents("source");
    fs::remove("target");
    if (existing) put_file("target", "old content");
    const Descriptor watch(::inotify_init1(IN_CLOEXEC));
    // Set before the worker starts, so that its first read cannot be missed.
    ASSERT_GE(::inotify_add_watch(watch.get(), "source", IN_ACCESS), 0);
    std::thread cutter([&] {
      pollfd first_read{.fd = watch.get(), .events = POLLIN, .revents = 0};
      constexpr int LONGEST_WAIT_MS = 120'000;  // As long as the worker is given.
      // When no read comes in time, nothing is cut, and the comparison of sizes below fails.
      if (::poll(&first_read, 1, LONGEST_WAIT_MS) == 1) ::truncate("source", CUT);
    });
    const Json reply = parse_json(serve(transfer("copy", "source", "target") + "\n", worker));
    cutter.join();
    EXPECT_TRUE(succeeded(reply)) << dump_line(reply);
    const char* const row = existing ? "over a file" : "onto a new name";
    const std::string copied = read_bytes("target");
    // Trusting the size from before the cut would give up to 15 MiB, filled up with zeros.
    EXPECT_EQ(copied.size(), CUT) << row;
    EXPECT_TRUE(copied == read_bytes("source")) << row;
  }
}

TEST(FileChanging, OfAFileThatIsNotOursKeepsItsOwnerAndPermissionsAndSaysSo) {
  // The worker, as nobody, must reach the scratch directory; what that opened is closed again.
  std::vector<std::pair<fs::path, fs::perms>> opened;
  // Stops short of the root directory. The permissions are noted before they change, so that they
  // can be restored exactly.
  for (fs::path above = fs::current_path(); above != above.root_path();
       above = above.parent_path()) {
    opened.emplace_back(above, fs::status(above).permissions());
    fs::permissions(above, fs::perms::others_exec, fs::perm_options::add);
  }
  const ScopeExit close_again([&] {
    for (const auto& [directory, permissions] : opened) fs::permissions(directory, permissions);
  });
  fs::create_directory("shared");
  // Anyone may make files here, but the sticky bit lets only the owner of a file, or of the
  // directory, replace or remove it. The worker therefore cannot put a new file in place of the
  // target and has to write into it.
  fs::permissions("shared", fs::perms(01777));
  put_file("source", "new");
  // Gives the copy a time that the worker, not being the owner, cannot set on the target.
  fs::last_write_time("source", fs::last_write_time("source") - std::chrono::hours(100));
  const Command nobody{.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                worker_command().argv.back()}};
  const std::string target = here("shared/target");
  const struct {
    std::string command;
    const char* content;
  } cases[] = {
      {.command = R"({"action": "write", "path": "shared/target", "content": "new"})",
       .content = "new"},
      {.command = R"({"action": "append", "path": "shared/target", "content": "new"})",
       .content = "oldnew"},
      {.command = R"({"action": "edit", "path": "shared/target",
                      "edits": [{"find": "old", "replace": "new"}]})",
       .content = "new"},
      {.command = transfer("copy", "source", "shared/target"), .content = "new"},
  };
  for (const auto& [command, content] : cases) {
    // Resets the content that the command before left. The mode then lets everyone write.
    put_file(target, "old");
    fs::permissions(target, fs::perms(0666));
    // A request is one line, and the raw string for the edit spans two.
    const Json reply = parse_json(serve(replace_all(command, "\n", " ") + "\n", nobody));
    EXPECT_TRUE(succeeded(reply)) << dump_line(reply);
    EXPECT_EQ(read_bytes(target), content) << command;
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0666)) << command;
    struct stat status{};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    // The test runs as root here, so the file belongs to root unless the worker replaced it with
    // its own.
    EXPECT_EQ(status.st_uid, 0U) << command;
    // Only a copy tries to pass on permissions and times, so only its answer has this note.
    if (command.find("copy") != std::string::npos) {
      EXPECT_EQ(reply["result"]["note"],
                "Copied the content only: " + target +
                    " keeps its own permissions and times, which only its owner may change");
    }
  }
}

TEST(FileCopying, CopiesATreeThroughItsLinksAndListsWhatFailed) {
  put_file("dir/sub/a", "content");
  fs::create_symlink("sub/a", "dir/link");
  // Copying into `.` would make `./dir`, which is the source itself.
  EXPECT_THAT(error_of(transfer("copy", "dir", ".")), HasSubstr("File exists"));
  // The copy lies inside its own source, and must not go on to copy itself: the listing has no
  // `sub/inner` within it.
  result_of(transfer("copy", "dir", "dir/sub/inner"));
  EXPECT_THAT(tree("dir/sub/inner"), ElementsAre("link", "sub", "sub/a"));
  EXPECT_FALSE(fs::is_symlink("dir/sub/inner/link"));

  fs::create_symlink("none", "dir/dangling");
  // Leads from `dir/sub` back to `dir`, so following it would have no end.
  fs::create_directory_symlink("..", "dir/sub/up");
  ASSERT_EQ(::mkfifo("dir/pipe", 0600), 0);
  // The three entries fail for different reasons and are reported together, while the rest is
  // copied all the same.
  EXPECT_THAT(error_of(transfer("copy", "dir", "new/copy")),
              AllOf(HasSubstr("dir/dangling"), HasSubstr("dir/sub/up"), HasSubstr("dir/pipe")));
  EXPECT_EQ(read_bytes("new/copy/sub/a"), "content");
}

TEST(FileCopying, ALongListOfFailuresIsCutToFitTheReply) {
  fs::create_directory("dir");
  // The names alone come to nearly 59,000 bytes.
  for (int i = 0; i < 1500; ++i) {
    ASSERT_EQ(::mkfifo(fmt::format("dir/a pipe with a long name, number {}", i).c_str(), 0600), 0);
  }
  const std::string output = serve(transfer("copy", "dir", "copy") + "\n");
  EXPECT_LE(output.size(), WORKER_REPLY_LIMIT + 1);
  EXPECT_THAT(value_text(member(parse_json(output), "error")),
              testing::StartsWith("Some entries could not be copied: "));
  // The failures are a matter of single entries, so the directory is still put in place.
  EXPECT_TRUE(fs::is_directory("copy"));
}

TEST(FilePaths, ThatEndInASlashNameADirectoryAndNoFileIsMadeThere) {
  put_file("a", "text");
  put_file("dir/b", "");
  const auto before = tree();
  // The message gives the path as it was written, slashes included. A name that is not there, a
  // file and a directory are told apart, and nothing is made on the way.
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"({"action": "write", "path": "new/", "content": "x"})", "Directory not found: new/"},
      {R"({"action": "append", "path": "new/", "content": "x"})", "Directory not found: new/"},
      {R"({"action": "write", "path": "a/", "content": "x"})", "Not a directory: a/"},
      {R"({"action": "read", "path": "a/"})", "Not a directory: a/"},
      {R"({"action": "write", "path": "dir/", "content": "x"})", "Not a file: dir/"},
      {transfer("copy", "a", "new/"), "Directory not found: new/"},
      {transfer("move", "a", "new/"), "Directory not found: new/"},
      {R"({"action": "delete", "path": "a/"})", "Not a directory: a/"},
      {transfer("move", "a/", "b"), "Not a directory: a/"},
      {transfer("copy", "a/", "b"), "Not a directory: a/"},
      {transfer("move", "a//", "dir"), "Not a directory: a//"},
  };
  for (const auto& [command, error] : cases) {
    EXPECT_EQ(error_of(command), error);
    EXPECT_EQ(tree(), before) << command;
  }
  // With a slash at the end, an existing directory takes the file in, and a directory may be
  // copied to a name that is still free.
  result_of(transfer("copy", "a", "dir/"));
  result_of(transfer("copy", "dir", "copy/"));
  EXPECT_THAT(tree(), ElementsAre("a", "copy", "copy/a", "copy/b", "dir", "dir/a", "dir/b"));
}

TEST(DirectoryMaking, MakesAncestorsAndRefusesAFileInTheWay) {
  constexpr std::string_view MAKE = R"({"action": "mkdir", "path": "a/b"})";
  EXPECT_EQ(result_of(MAKE), Json({{"path", here("a/b")}}));
  // A directory that is already there is no error.
  result_of(MAKE);
  put_file("a/b/file", "");
  // Both must fail, whether the file is the last component or lies on the way; the wording is not
  // compared.
  error_of(R"({"action": "mkdir", "path": "a/b/file"})");
  error_of(R"({"action": "mkdir", "path": "a/b/file/c"})");
}

}  // namespace
}  // namespace tavrel::test
