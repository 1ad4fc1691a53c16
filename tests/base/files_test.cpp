#include "tavrel/base/files.h"

#include <sys/resource.h>

#include <csignal>
#include <system_error>

#include "support/expect.h"
#include "support/scratch.h"
#include "tavrel/base/scope_exit.h"

namespace tavrel::test {
namespace {

constexpr auto OWNER_ONLY = fs::perms::owner_read | fs::perms::owner_write;

auto files_here() { return std::distance(fs::directory_iterator("."), {}); }

TEST(ReplaceFile, KeepsPermissionsAndEveryNameOfTheFile) {
  put_file("real", "old");
  fs::permissions("real", fs::perms(0751));
  fs::create_symlink("real", "link");
  replace_file("link", "through the link");
  EXPECT_TRUE(fs::is_symlink("link"));
  EXPECT_EQ(read_bytes("real"), "through the link");
  EXPECT_EQ(fs::status("real").permissions(), fs::perms(0751));

  fs::create_hard_link("real", "twin");
  replace_file("real", "short");
  EXPECT_EQ(read_bytes("twin"), "short");
  EXPECT_EQ(files_here(), 3);
}

TEST(ReplaceFile, LeavesTheOldContentWhenSpaceRunsOut) {
  put_file("single", "old");
  fs::create_hard_link(put_file("linked", "old"), "twin");
  {
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    const ScopeExit restore([&] { ::setrlimit(RLIMIT_FSIZE, &before); });
    const rlimit small{.rlim_cur = 4096, .rlim_max = before.rlim_max};
    std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    for (const char* name : {"single", "linked", "new"}) {
      EXPECT_THROW(replace_file(name, std::string(10'000, 'x')), std::system_error) << name;
    }
  }
  EXPECT_EQ(read_bytes("single"), "old");
  EXPECT_EQ(read_bytes("linked"), "old");
  EXPECT_EQ(files_here(), 3);
}

TEST(Files, ThatHoldSecretsAreForTheOwnerAlone) {
  put_file("cookies", "old");
  replace_file("cookies", "secret", FileAccess::OWNER_ONLY);
  EXPECT_EQ(fs::status("cookies").permissions(), OWNER_ONLY);
  {
    const TempFile picture(".png", "pixels");
    EXPECT_EQ(read_bytes(picture.path()), "pixels");
    EXPECT_EQ(fs::status(picture.path()).permissions(), OWNER_ONLY);
  }
  EXPECT_TRUE(fs::is_empty(fs::temp_directory_path()));
}

TEST(Files, SetAsideNeverOverwriteEachOther) {
  const fs::path first = set_aside(put_file("store.json", "{one"));
  const fs::path second = set_aside(put_file("store.json", "{two"));
  EXPECT_THAT(first.filename().string(), testing::StartsWith("store.json."));
  EXPECT_EQ(read_bytes(first), "{one");
  EXPECT_EQ(read_bytes(second), "{two");
}

TEST(Paths, ExpandOnlyALeadingTilde) {
  EXPECT_EQ(expand_home("~"), home_dir());
  EXPECT_EQ(expand_home("~//a/b"), home_dir() / "a/b");
  EXPECT_EQ(expand_home("~root/a"), "/root/a");
  EXPECT_EQ(expand_home("a/~"), "a/~");
  EXPECT_THROW(expand_home("~no-such-user/a"), ValueError);
  EXPECT_THROW(expand_home(std::string("a\0b", 3)), ValueError);
}

}  // namespace
}  // namespace tavrel::test
