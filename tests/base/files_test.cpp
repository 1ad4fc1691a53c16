/*
 * Runs the file helpers on real files and then looks at what is left on disk: content, permissions
 * and names. The tests use relative names and exact counts of entries, so they presume a working
 * directory that starts out empty. Where a builder must die without tidying up, or the process
 * must be put under a system call filter, the work is done in a forked child and the parent
 * examines the directory afterwards. Failures are checked from two sides, by the error raised and
 * by the files that had to stay as they were.
 */
#include "tavrel/base/files.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstddef>
#include <functional>
#include <system_error>

#include "support/expect.h"
#include "support/scratch.h"
#include "tavrel/base/scope_exit.h"

namespace tavrel::test {
namespace {

// Mode 0600. The tests compare it with the whole mode, so a single bit for group or others fails
// them.
constexpr auto OWNER_ONLY = fs::perms::owner_read | fs::perms::owner_write;

// The braces stand for a default-made iterator, which is the end of a listing. Directories, links
// and dot files count too, so a draft left behind changes the number.
auto files_here() { return std::distance(fs::directory_iterator("."), {}); }

TEST(ReplaceFile, KeepsPermissionsAndEveryNameOfTheFile) {
  put_file("real", "old");
  // 0751 is an unlikely default for a new file, so finding it again below shows that it was
  // carried over.
  fs::permissions("real", fs::perms(0751));
  fs::create_symlink("real", "link");
  // A rename onto the link itself would turn it into a regular file and leave "real" with its old
  // text.
  replace_file("link", "through the link");
  EXPECT_TRUE(fs::is_symlink("link"));
  EXPECT_EQ(read_bytes("real"), "through the link");
  EXPECT_EQ(fs::status("real").permissions(), fs::perms(0751));

  // From here the file has two names. A rename would give "real" a new inode and leave "twin" on
  // the old text, so both change only if the file is written in place.
  fs::create_hard_link("real", "twin");
  // The new text has 5 bytes and the old one 16, so writing in place must also cut the file.
  // Without that, "twin" would read "shortgh the link".
  replace_file("real", "short");
  EXPECT_EQ(read_bytes("twin"), "short");
  // The three are "real", "link" and "twin"; a fourth would be a leftover of the writing.
  EXPECT_EQ(files_here(), 3);
}

TEST(ReplaceFile, LeavesTheOldContentWhenSpaceRunsOut) {
  put_file("single", "old");
  fs::create_hard_link(put_file("linked", "old"), "twin");
  {
    // The limit holds for the whole process, so the old one is kept and put back at the end of
    // this block, before the files are examined and other tests run.
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    const ScopeExit restore([&] { ::setrlimit(RLIMIT_FSIZE, &before); });
    // Only the soft limit goes down. A process without privileges could not raise a lowered hard
    // limit again.
    const rlimit small{.rlim_cur = 4096, .rlim_max = before.rlim_max};
    // Crossing the limit raises SIGXFSZ, which by default ends the process. Ignored, it leaves
    // write to fail with EFBIG, so this must come before the limit is set.
    std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The 10,000 bytes exceed the limit of 4096, so the failure can come after part of the text
    // was written. The names stand for a file with one name, a file with two, and none yet.
    for (const char* name : {"single", "linked", "new"}) {
      EXPECT_THROW(replace_file(name, std::string(10'000, 'x')), std::system_error) << name;
    }
  }
  EXPECT_EQ(read_bytes("single"), "old");
  EXPECT_EQ(read_bytes("linked"), "old");
  // "single", "linked" and "twin": the failed write neither created "new" nor left a draft.
  EXPECT_EQ(files_here(), 3);
}

// Between the reading and the replacement the name is saved over by rename, as an editor saves,
// or made a link to a private file. The replacement never writes over either, whatever way it
// would have written: by a rename, or in place for a file of two names.
TEST(ReplaceFile, OfWhatWasReadTakesTheNameOnlyWhileItStandsForThatFile) {
  fs::create_directory("private");
  // One way the name can change after the reading. What "a" must read in the end is in kept, where
  // an empty text means that the name is gone.
  struct Case {
    const char* name;
    bool two_names;
    std::function<void()> meanwhile;
    const char* kept;
  };
  // After the rename "a" is another inode, while a descriptor opened earlier still holds the old
  // file.
  const auto save = [] {
    put_file("saved", "saved");
    fs::rename("saved", "a");
  };
  // Renaming a link moves the link and not its target, so "a" itself becomes a link to the private
  // file.
  const auto swap_in_link = [] {
    fs::permissions(put_file("private/secret", "secret"), OWNER_ONLY);
    fs::create_symlink(fs::absolute("private/secret"), "link");
    fs::rename("link", "a");
  };
  const std::vector<Case> cases{
      {.name = "saved over", .two_names = false, .meanwhile = save, .kept = "saved"},
      {.name = "saved over, two names", .two_names = true, .meanwhile = save, .kept = "saved"},
      {.name = "a link swapped in",
       .two_names = false,
       .meanwhile = swap_in_link,
       .kept = "secret"},
      {.name = "removed", .two_names = false, .meanwhile = [] { fs::remove("a"); }, .kept = ""},
  };
  for (const Case& each : cases) {
    put_file("a", "old");
    if (each.two_names) fs::create_hard_link("a", "twin");
    // Held open through the replacement, the old inode cannot be freed, so a file made meanwhile
    // cannot come to bear its number.
    const Descriptor read = open_regular("a", O_RDONLY);
    const Original original = Original::of(read, "a");
    each.meanwhile();
    EXPECT_THAT(error_from([&] { replace_file("a", "edited", original); }),
                testing::HasSubstr("Changed while it was being written: a"))
        << each.name;
    // Both calls follow links, so for the swapped-in link this reads the secret itself and would
    // show a write that went through the link.
    EXPECT_EQ(fs::exists("a") ? read_bytes("a") : "", each.kept) << each.name;
    // "twin" still names the file that was read, so it would show a write in place that "a" no
    // longer can.
    if (each.two_names) EXPECT_EQ(read_bytes("twin"), "old") << each.name;
    // The removals suit all the cases: fs::remove takes away a link rather than its target, and a
    // missing name is no error.
    fs::remove("a");
    fs::remove("twin");
    fs::remove("private/secret");
  }

  // Nothing was there when it was read, and something is now.
  put_file("a", "made meanwhile");
  // Original::none() stands for a name that had no file when it was read, so a file found there
  // now counts as a change.
  EXPECT_THAT(error_from([] { replace_file("a", "new", Original::none()); }),
              testing::HasSubstr("Changed while it was being written: a"));
  EXPECT_EQ(read_bytes("a"), "made meanwhile");
  // While the name stands for it, through a link too, the file is replaced.
  fs::create_symlink("a", "link");
  const Original original = Original::of(open_regular("link", O_RDONLY), "link");
  replace_file("link", "edited", original);
  EXPECT_EQ(read_bytes("a"), "edited");
  // The counterpart of the refusal above: "b" is still absent, so the same Original::none() lets
  // it be created.
  replace_file("b", "new", Original::none());
  EXPECT_EQ(read_bytes("b"), "new");
}

TEST(Files, ThatHoldSecretsAreForTheOwnerAlone) {
  put_file("cookies", "old");
  // The access asked for outranks the mode of the file being replaced, unlike the plain call,
  // which keeps the mode.
  replace_file("cookies", "secret", FileAccess::OWNER_ONLY);
  EXPECT_EQ(fs::status("cookies").permissions(), OWNER_ONLY);
  {
    // The inner block ends the life of the temporary file, so the directory can be checked for
    // emptiness after it. That check needs a temporary directory nobody else uses.
    const TempFile picture(".png", "pixels");
    EXPECT_EQ(read_bytes(picture.path()), "pixels");
    EXPECT_EQ(fs::status(picture.path()).permissions(), OWNER_ONLY);
  }
  EXPECT_TRUE(fs::is_empty(fs::temp_directory_path()));
}

// Opening a pipe can release a writer that waits for a reader, and opening a device can act on it,
// so what is no file is refused without being opened, however it is asked for.
TEST(Files, ThatAreNoRegularFileAreRefusedWithoutBeingOpened) {
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  fs::create_symlink("pipe", "link");
  // Without IN_NONBLOCK the read below would wait forever in the good case, where no event has
  // come.
  const Descriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(watch);
  // The watch is on the inode, so opening the pipe through "link" is noticed as well.
  ASSERT_GE(::inotify_add_watch(watch.get(), "pipe", IN_OPEN), 0);
  // These reach the pipe by its name and through a link, to read and to write. A blocking open for
  // writing would also hang here, as the pipe has no reader.
  const std::vector<std::pair<const char*, std::function<void()>>> readers{
      {"read_bytes", [] { static_cast<void>(read_bytes("pipe")); }},
      {"read_text", [] { static_cast<void>(read_text("link")); }},
      {"replace_file", [] { replace_file("pipe", "text"); }},
      {"open_given", [] { static_cast<void>(open_given("link", "Not found", "link")); }},
      {"open_regular", [] { static_cast<void>(open_regular("pipe", O_WRONLY)); }},
  };
  for (const auto& [name, read] : readers) {
    SCOPED_TRACE(name);
    EXPECT_THAT(error_from<FileRefusal>(read), testing::StartsWith("Not a file: "));
    std::array<char, 4096> events{};
    // -1 means that no event was waiting. A single open would give a positive count of bytes.
    EXPECT_EQ(::read(watch.get(), events.data(), events.size()), -1) << "The pipe was opened";
  }
}

TEST(Files, SetAsideNeverOverwriteEachOther) {
  // The returned path is where the content went. The name itself is free again, so the next line
  // can make a second file under it and set that aside in turn.
  const fs::path first = set_aside(put_file("store.json", "{one"));
  const fs::path second = set_aside(put_file("store.json", "{two"));
  EXPECT_THAT(first.filename().string(), testing::StartsWith("store.json."));
  EXPECT_EQ(read_bytes(first), "{one");
  EXPECT_EQ(read_bytes(second), "{two");
}

// Directory listings come in no fixed order, so the names are sorted to be compared as a sequence.
std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

TEST(Drafts, HaveNoNameUntilTheyAreWhole) {
  put_file("old", "old");
  {
    DraftFile draft("new", 0644);
    write_all(draft.get(), "new", "draft");
    DraftFile over("old", 0600);
    write_all(over.get(), "newer", "draft");
    // Both drafts are written in full by now, yet the listing shows neither, and "old" is still
    // the file from before.
    EXPECT_THAT(names_in("."), testing::ElementsAre("old"));
    draft.commit();
    over.commit();
  }
  EXPECT_EQ(read_bytes("new"), "new");
  EXPECT_EQ(read_bytes("old"), "newer");
  EXPECT_EQ(files_here(), 2);
}

/// Makes this process's file systems refuse to open nameless files, as some do.
void refuse_nameless_files() {
  // The flags are the third argument of openat, and each argument takes 8 bytes: 16 + 2 * 8 = 32.
  // The filter loads 4 bytes there, which on a little-endian machine are the low half that holds
  // the flags.
  constexpr auto FLAGS = offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t);
  // Jumps count the instructions to skip. A call other than openat skips 3 and lands on ALLOW; an
  // openat without the tested bit skips 1 and lands there too. O_TMPFILE contains O_DIRECTORY,
  // which is masked out, since otherwise opening a directory to list it would be refused as well.
  std::array program{
      sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
      sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, FLAGS),
      sock_filter BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1),
      sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
  const sock_fprog filter{.len = program.size(), .filter = program.data()};
  // Without privileges a process may install a filter only after giving up new ones. The filter
  // stays for the life of the process, so this belongs in a child.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
    ::_exit(2);
  }
}

/// Runs `body` in a child process and gives its exit status.
int in_child(const std::function<void()>& body) {
  // The child ends by _exit, which runs no destructors of the copied test and no exit handlers. A
  // body can call it early to leave its objects as a kill would.
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal gives -1, which no exit status can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// The names in `directory` that a draft's name could be.
std::vector<std::string> draft_like_names(const fs::path& directory) {
  std::vector<std::string> names = names_in(directory);
  // This goes by the prefix alone, so names that merely resemble a draft's are listed too. The
  // tests rely on that to see that such files survive.
  std::erase_if(names, [](const std::string& name) { return !name.starts_with(".tavrel-"); });
  return names;
}

TEST(Drafts, OfKilledBuildersAreSweptAndThoseOfLiveOnesKept) {
  fs::create_directory("dir");
  // The child is gone but its draft directory stays, with a file in it, so a sweep has to remove a
  // directory that is not empty.
  EXPECT_EQ(in_child([] {
              const DraftDirectory killed("dir/killed");
              put_file(killed.path() / "a", "a");
              ::_exit(0);  // As a kill would, before the draft is removed.
            }),
            0);
  ASSERT_EQ(draft_like_names("dir").size(), 1U);
  const std::string left = draft_like_names("dir").front();
  // A copy of a draft, and files that only look like drafts, are the user's.
  fs::create_directory("copies");
  // The copy has the very name of a dead builder's draft, so the name alone cannot decide what is
  // swept.
  fs::copy("dir/" + left, "copies/" + left, fs::copy_options::recursive);
  const std::vector<std::string> users_own{".tavrel-0123456789ab", ".tavrel-notes",
                                           ".tavrel-0123456789ab-0123456789abcdef"};
  for (const std::string& name : users_own) put_file("dir/" + name, "the user's own");
  fs::create_directory("dir/.tavrel-ba9876543210");
  {
    // Making drafts in "dir" is what sweeps it: the listing below no longer has the killed
    // builder's draft, while these two, whose builder lives, are both there.
    DraftDirectory live("dir/live");
    DraftDirectory next("dir/next");
    put_file(next.path() / "a", "a");
    EXPECT_THAT(draft_like_names("dir"),
                testing::UnorderedElementsAre(users_own[0], users_own[1], users_own[2],
                                              ".tavrel-ba9876543210", live.path().filename(),
                                              next.path().filename()));
    next.commit();
    // By now "dir/next" exists. Making a draft for it still works, and the commit is what fails,
    // without replacing the tree already there.
    DraftDirectory taken("dir/next");
    EXPECT_THAT(error_from([&] { taken.commit(); }), testing::HasSubstr("File exists"));
    // Made for its side effect: it sweeps "copies", where the copied draft must survive.
    const DraftDirectory sweeping("copies/tree");
  }
  // The drafts not committed, "live" and "taken", went with their objects at the end of the block,
  // and "next" has its final name.
  EXPECT_THAT(draft_like_names("dir"),
              testing::UnorderedElementsAre(users_own[0], users_own[1], users_own[2],
                                            ".tavrel-ba9876543210"));
  EXPECT_EQ(read_bytes("dir/next/a"), "a");
  EXPECT_EQ(draft_like_names("copies"), std::vector{left});
}

TEST(Drafts, AreNoEntriesToAReaderWhichSweepsThoseOfKilledBuilders) {
  fs::create_directory("dir");
  const DraftDirectory live("dir/live");
  EXPECT_EQ(in_child([] {
              const DraftDirectory killed("dir/killed");
              ::_exit(0);  // As a kill would, before the draft is removed.
            }),
            0);
  const std::vector<std::string> drafts = draft_like_names("dir");
  // Both drafts are still there, because no draft was made in "dir" after the builder died.
  ASSERT_EQ(drafts.size(), 2U);
  // The names cannot be foretold, so the dead one is found as the one that is not the live one's.
  const fs::path killed =
      fs::path("dir") / (drafts[0] == live.path().filename() ? drafts[1] : drafts[0]);
  fs::create_directory("copies");
  fs::copy(killed, "copies/" + killed.filename().native());
  const std::vector<std::string> users_own{".tavrel-0123456789ab", ".tavrel-notes",
                                           ".tavrel-0123456789ab-0123456789abcdef"};
  for (const std::string& name : users_own) put_file("dir/" + name, "the user's own");

  EXPECT_TRUE(skip_draft(live.path()));
  // Besides saying that this is no entry, the call removes it, as the listing at the end shows.
  // The live draft gets the same answer but stays.
  EXPECT_TRUE(skip_draft(killed));
  for (const std::string& name : users_own) EXPECT_FALSE(skip_draft("dir/" + name)) << name;
  EXPECT_FALSE(skip_draft("copies" / killed.filename()));
  EXPECT_THAT(draft_like_names("dir"),
              testing::UnorderedElementsAre(live.path().filename(), users_own[0], users_own[1],
                                            users_own[2]));
}

TEST(Drafts, WhereFilesCannotBeNamelessHaveNamesThatGoWithThem) {
  put_file("old", "old");
  EXPECT_EQ(in_child([] {
              refuse_nameless_files();
              // Proves that the filter works; otherwise the rest would pass by way of nameless
              // files. The exit statuses 2, 3 and 4 tell the parent which step failed.
              if (::open(".", O_TMPFILE | O_WRONLY, 0600) >= 0) ::_exit(3);
              replace_file("old", "new");
              replace_file("created", "created");
              const DraftFile lost("lost", 0600);
              // "old", "created" and the named draft of "lost". The two finished replacements left
              // no draft of their own.
              if (files_here() != 3) ::_exit(4);
              ::_exit(0);  // As a kill would, before the draft is removed.
            }),
            0);
  EXPECT_EQ(read_bytes("old"), "new");
  EXPECT_EQ(read_bytes("created"), "created");
  EXPECT_EQ(files_here(), 3);
  {
    // A draft directory sweeps draft files as well, so the one of "lost" goes, and its own goes at
    // the end of the block.
    const DraftDirectory sweeping("tree");
  }
  EXPECT_THAT(names_in("."), testing::ElementsAre("created", "old"));
}

TEST(Paths, ExpandOnlyALeadingTilde) {
  EXPECT_EQ(expand_home("~"), home_dir());
  // Appending "/a/b" to a path would discard the home directory, since an absolute path replaces
  // what it is joined to. The extra slashes must go first.
  EXPECT_EQ(expand_home("~//a/b"), home_dir() / "a/b");
  EXPECT_EQ(expand_home("~root/a"), "/root/a");
  EXPECT_EQ(expand_home("a/~"), "a/~");
  EXPECT_THROW(expand_home("~no-such-user/a"), ValueError);
  // The length is given so that the text keeps its zero byte; read as a C string it would end
  // after "a" and name another file.
  EXPECT_THROW(expand_home(std::string("a\0b", 3)), ValueError);
}

}  // namespace
}  // namespace tavrel::test
