/*
 * Kills the worker at random moments of writes, copies and moves, and checks what is left on disk.
 * Each scenario first runs to its end, which gives the time scale for the kills; then every kill
 * starts from a freshly prepared scene and is followed by the scenario's check and, where no draft
 * may be left, a search for drafts. A last whole run must leave no draft in any scenario. The
 * checks compare contents with texts made from different seeds, so a cut or mixed file matches
 * neither the old nor the new one.
 */
#include <fmt/format.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <random>
#include <vector>

#include "tavrel/base/errors.h"
#include "tavrel/base/scope_exit.h"
#include "tavrel/base/text.h"
#include "tavrel/platform/process/runner.h"
#include "worker.h"

namespace tavrel::test {
namespace {

// For each scenario, so the seven of them make 112 kills.
constexpr int KILLS = 16;
constexpr std::size_t FILE_SIZE = std::size_t{4} << 20U;
// The files of the tree share `FILE_SIZE`, which makes 128 KiB each.
constexpr int TREE_FILES = 32;

/// Lines of letters that differ with `seed`.
std::string pattern(std::size_t size, std::size_t seed) {
  constexpr std::size_t LINE = 64;
  constexpr std::size_t LETTERS = 26;
  std::string text(size, '\n');
  for (std::size_t i = 0; i < size; ++i) {
    // Every 64th byte stays a line end, and the letter moves on by one with each line: seed 1
    // starts with a line of `b`, then one of `c`. Seeds that are 26 apart give the same text.
    if (i % LINE != LINE - 1) text[i] = static_cast<char>('a' + (i / LINE + seed) % LETTERS);
  }
  return text;
}

/// The names and contents of everything below `root`.
std::vector<std::pair<std::string, std::string>> contents_of(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Directories go in with empty content, so that a missing one shows as well.
    found.emplace_back(fs::relative(entry.path(), root),
                       entry.is_regular_file() ? read_bytes(entry.path()) : "");
  }
  // Directory iteration has no fixed order, and the lists are compared as a whole.
  std::ranges::sort(found);
  return found;
}

// Looks at the names directly in `directory` and not below it, so a draft must lie beside its
// target to be found.
std::vector<std::string> drafts_in(const fs::path& directory) {
  std::vector<std::string> drafts;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.path().filename().native().starts_with(".tavrel-")) {
      drafts.push_back(entry.path());
    }
  }
  return drafts;
}

// Does not follow links, so a dangling one counts as taken too.
bool is_taken(const fs::path& path) { return fs::exists(fs::symlink_status(path)); }

std::string transfer(const char* action, std::string_view src, std::string_view dst) {
  return dump_line({{"action", action}, {"src", src}, {"dst", dst}});
}

/// Runs the worker on `command` and kills it, as the supervisor's time-out does, after `delay`.
void run_and_kill(const std::string& command, Seconds delay) {
  // A command that ends before `delay` is fine as well; errors other than the time-out still reach
  // the test.
  try {
    run(system_runner().run(worker_command(), delay, command + "\n"));
  } catch (const TimeoutError&) {
  }
}

// One command that is run many times over. `prepare` has to undo whatever the run before left,
// finished or killed, and `target` only tells in which directory to look for drafts.
struct Scenario {
  std::string name;
  std::function<void()> prepare;  ///< Sets the scene before each run.
  std::string command;
  fs::path target;
  std::function<void(std::string_view moment)> check;  ///< After each run.
  /// Whether a kill may leave a draft that the next such command sweeps away: a tree's, and that of
  /// a file put in place of another, which has a name for the moment between two system calls.
  bool swept_later = false;
};

/// The file `path` is `whole`, with `mode`, or else `old` when there is one, or else absent when
/// it `may_be_absent`.
void expect_whole(const fs::path& path, const std::string& whole, const std::string* old,
                  bool may_be_absent, fs::perms mode, std::string_view moment) {
  if (!is_taken(path)) {
    EXPECT_TRUE(may_be_absent) << path << " is missing " << moment;
    return;
  }
  const std::string found = read_bytes(path);
  if (found == whole) {
    const auto octal = [](fs::perms perms) { return fmt::format("{:o}", fmt::underlying(perms)); };
    // Checked for the new content only: a file put in place with a mode to be set later would show
    // here.
    EXPECT_EQ(octal(fs::status(path).permissions()), octal(mode)) << path << " " << moment;
  } else {
    // Gives the size instead of the contents, which run to megabytes.
    EXPECT_TRUE(old != nullptr && found == *old)
        << path << " has " << found.size() << " bytes " << moment;
  }
}

void expect_whole_tree(const fs::path& copy,
                       const std::vector<std::pair<std::string, std::string>>& whole,
                       std::string_view moment) {
  // A plain comparison keeps a failure from printing the whole tree. An absent copy passes.
  if (is_taken(copy)) EXPECT_TRUE(contents_of(copy) == whole) << copy << " " << moment;
}

TEST(FileWorker, AKillAtAnyMomentLeavesEachTargetWholeOrAbsentAndNoDraft) {
  // A file system in memory, apart from the one on disk, where a rename cannot reach and a move
  // has to copy. `mkdtemp` writes the name over the X's, so the string must be mutable.
  std::string other_device = "/dev/shm/tavrel_XXXXXX";
  ASSERT_NE(::mkdtemp(other_device.data()), nullptr);
  const ScopeExit remove([&] { fs::remove_all(other_device); });
  const fs::path elsewhere = other_device;

  // Half as long as the new content of the copies and from another seed, so that neither a cut
  // file nor a mixture can pass for one of the two.
  const std::string old_content = pattern(FILE_SIZE / 2, 1);
  const std::string new_content = pattern(FILE_SIZE, 2);
  const std::string new_text = pattern(FILE_SIZE / 4, 3);  // Sent as JSON, which takes longer.
  const auto source_mode = fs::perms(0640);
  put_file("source", new_content);
  fs::permissions("source", source_mode);
  for (int i = 0; i < TREE_FILES; ++i) {
    put_file(fmt::format("tree/{}/file", i),
             pattern(FILE_SIZE / TREE_FILES, static_cast<std::size_t>(i)));
  }
  const auto tree = contents_of("tree");
  // The mask can only be read by setting it, so it is put back at once. With 022, a new file gets
  // 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const auto new_file_mode = fs::perms(0666 & ~mask);

  const auto set_file = [](const fs::path& path, const std::string& content) {
    // Captures copies, because the function is called long after the parameters are gone.
    return [=] {
      fs::remove(path);  // So that it has a mode of its own again.
      put_file(path, content);
    };
  };
  const auto absent = [](const fs::path& path) { return [=] { fs::remove_all(path); }; };
  const auto moving_tree = [&] {
    // A killed move may have left the tree on either side, and `fs::copy` fails on files that are
    // already there.
    fs::remove_all(elsewhere / "moving");
    fs::remove_all("moving");
    fs::copy("tree", "moving", fs::copy_options::recursive);
  };

  const std::vector<Scenario> scenarios{
      {"write to a new name", absent("written"),
       dump_line({{"action", "write"}, {"path", "written"}, {"content", new_text}}), "written",
       [&](std::string_view moment) {
         expect_whole("written", new_text, nullptr, true, new_file_mode, moment);
       }},
      {"write over a file", set_file("rewritten", old_content),
       dump_line({{"action", "write"}, {"path", "rewritten"}, {"content", new_text}}), "rewritten",
       [&](std::string_view moment) {
         // The name may not be free at any moment: it holds either the old or the new content.
         expect_whole("rewritten", new_text, &old_content, false, new_file_mode, moment);
       },
       true},
      {"copy to a new name", absent("copy"), transfer("copy", "source", "copy"), "copy",
       [&](std::string_view moment) {
         expect_whole("copy", new_content, nullptr, true, source_mode, moment);
       }},
      {"copy over a file", set_file("over", old_content), transfer("copy", "source", "over"),
       "over",
       [&](std::string_view moment) {
         expect_whole("over", new_content, &old_content, false, source_mode, moment);
       },
       true},
      {"copy of a tree", absent("tree copy"), transfer("copy", "tree", "tree copy"), "tree copy",
       [&](std::string_view moment) { expect_whole_tree("tree copy", tree, moment); }, true},
      {"move of a file to another file system",
       [&] {
         fs::remove(elsewhere / "moved");
         put_file("moving", new_content);
         fs::permissions("moving", source_mode);
       },
       transfer("move", "moving", (elsewhere / "moved").native()), elsewhere / "moved",
       [&](std::string_view moment) {
         expect_whole(elsewhere / "moved", new_content, nullptr, true, source_mode, moment);
         // The source may be gone only once the target is there, so the content exists on at least
         // one side at every moment.
         expect_whole("moving", new_content, nullptr, is_taken(elsewhere / "moved"), source_mode,
                      moment);
       }},
      {"move of a tree to another file system", moving_tree,
       transfer("move", "moving", elsewhere.native()), elsewhere / "moving",
       [&](std::string_view moment) {
         expect_whole_tree(elsewhere / "moving", tree, moment);
         // Once the target is in place the source may be half removed, so it is compared only
         // before that.
         if (!is_taken(elsewhere / "moving")) expect_whole_tree("moving", tree, moment);
       },
       true},
  };

  // Seeded afresh, so that each run of the test tries other moments; the message of a failure
  // gives the delay.
  std::mt19937 random(std::random_device{}());
  for (const Scenario& scenario : scenarios) {
    scenario.prepare();
    const auto start = std::chrono::steady_clock::now();
    result_of(scenario.command);
    const Seconds whole_run = std::chrono::steady_clock::now() - start;
    scenario.check("after a whole run of " + scenario.name);

    // Reaches a fifth beyond the measured time, since runs vary: after a whole run of 50 ms the
    // delays lie between 0 and 60 ms, and about one in six falls after the measured end.
    std::uniform_real_distribution<double> moment(0, 1.2 * whole_run.count());
    for (int kill = 0; kill < KILLS; ++kill) {
      scenario.prepare();
      const Seconds delay(moment(random));
      run_and_kill(scenario.command, delay);
      const std::string when =
          fmt::format("after a kill at {:.1f} ms of the {:.1f} ms of a {}", delay.count() * 1000,
                      whole_run.count() * 1000, scenario.name);
      scenario.check(when);
      if (!scenario.swept_later) {
        // The targets are mostly bare names, whose parent path would be empty without `absolute`.
        EXPECT_THAT(drafts_in(fs::absolute(scenario.target).parent_path()), testing::IsEmpty())
            << when;
      }
    }
    // This run also has to sweep away the drafts that the killed runs of the scenarios with
    // `swept_later` may have left.
    scenario.prepare();
    result_of(scenario.command);
    EXPECT_THAT(drafts_in(fs::absolute(scenario.target).parent_path()), testing::IsEmpty())
        << scenario.name;
  }
}

}  // namespace
}  // namespace tavrel::test
