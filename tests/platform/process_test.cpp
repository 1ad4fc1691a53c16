#include <fcntl.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "support/expect.h"
#include "support/processes.h"
#include "tavrel/base/scope_exit.h"
#include "tavrel/platform/process/child_process.h"
#include "tavrel/platform/process/keeper.h"
#include "tavrel/platform/process/launch.h"
#include "tavrel/platform/process/runner.h"

namespace tavrel::test {
namespace {

using testing::HasSubstr;

constexpr const char* LEAVES_A_GRANDCHILD = "sleep 600 & echo $! > grandchild; wait";

ProcessResult run_command(Command command, std::string input = {}) {
  return run(system_runner().run(std::move(command), 60s, std::move(input)));
}

TEST(ProcessRunner, MovesMoreThanAPipeHoldsInEveryDirection) {
  const std::string input(1'000'000, 'x');
  const auto result =
      run_command(shell_command("head -c 300000 /dev/zero >&2; cat; exit 3"), input);
  EXPECT_TRUE(result.output == input);
  EXPECT_EQ(result.errors.size(), 300'000);
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(run_command(shell_command("kill -TERM $$"), input).exit_code, -SIGTERM);
}

TEST(ProcessRunner, GivesTheChildItsSettingsAndNothingElseOfOurs) {
  ::setenv("KEPT", "host", 1);
  ::setenv("REPLACED", "host", 1);
  const Descriptor inheritable(::open("/dev/null", O_RDONLY));
  const auto before = std::signal(SIGINT, SIG_IGN);
  const ScopeExit restore([&] { std::signal(SIGINT, before); });

  const auto result = run_command(
      {.argv = {"sh", "-c", R"(echo "$PWD $KEPT $REPLACED $0"; ls /proc/$$/fd; kill -INT $$)",
                "$(not a command)"},
       .working_dir = "/usr",
       .env = {{"REPLACED", "child"}}});
  EXPECT_EQ(result.output, "/usr host child $(not a command)\n0\n1\n2\n");
  EXPECT_EQ(result.exit_code, -SIGINT);
}

TEST(ProcessRunner, NamesWhatKeptACommandFromStarting) {
  const std::pair<Command, std::string> cases[] = {
      {{.argv = {"no-such-program"}}, "no-such-program: No such file"},
      {{.argv = {"/etc/passwd"}}, "/etc/passwd: Permission denied"},
      {{.argv = {"true"}, .working_dir = "/no/such/dir"}, "/no/such/dir: No such file"},
      {{.argv = {"echo", std::string("a\0b", 3)}}, "NUL"},
  };
  for (const auto& [command, text] : cases) {
    EXPECT_THAT(error_from([&] { run_command(command); }), HasSubstr(text));
  }
}

// Nothing would end a child that the keeper was not given.
TEST(ProcessRunner, StartsNoChildThatTheKeeperCouldNotBeGiven) {
  {
    const KeeperLease started;
  }
  const Descriptor null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // The undefined-behaviour checker looks at an object's type through a pipe of its own, and keeps
  // what it saw: let it see this error while descriptors are still to be had.
  const std::system_error seen(EMFILE, std::generic_category(), "seen");
  EXPECT_THAT(static_cast<const std::exception&>(seen).what(), HasSubstr("Too many open files"));
  std::vector<Descriptor> taken;
  std::string error;
  {
    rlimit few = before;
    few.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    const ScopeExit restore([&] {
      taken.clear();
      ::setrlimit(RLIMIT_NOFILE, &before);
    });
    for (Descriptor more; (more = Descriptor(::fcntl(null.get(), F_DUPFD_CLOEXEC, 0)));) {
      taken.push_back(std::move(more));
    }
    error = error_from([&] { launch({.argv = {"true"}}, {null.get(), null.get(), null.get()}); });
  }
  EXPECT_THAT(error, HasSubstr("the keeper of process groups: Too many open files"));
}

TEST(ProcessRunner, ReportsATimeOutAndKillsTheWholeGroupWhenCancelled) {
  EXPECT_EQ(
      error_from<TimeoutError>([] { run(system_runner().run({.argv = {"sleep", "600"}}, 50ms)); }),
      "sleep timed out after 0.05s");

  Background call(system_runner().run(shell_command(LEAVES_A_GRANDCHILD), 600s));
  const pid_t grandchild = wait_for_pid("grandchild");
  call.cancel();
  EXPECT_THROW(call.get(), Cancelled);
  EXPECT_TRUE(eventually([&] { return !is_running(grandchild); }));
}

TEST(ProcessRunner, EndsACommandAtItsExitThoughWhatItLeftBehindHoldsItsOutput) {
  const ProcessResult result =
      run(system_runner().run(shell_command("sleep 600 & echo $!; echo warned >&2; exit 3"), 60s));
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.errors, "warned\n");
  const pid_t left = std::stoi(result.output);
  EXPECT_TRUE(is_running(left));  // A shell command may leave it, until the host ends.
  ::kill(left, SIGKILL);
}

TEST(ProcessRunner, LetsOnlyAShellCommandLeaveSomethingInTheBackground) {
  Command command = shell_command("sleep 600 >/dev/null 2>&1 & echo $!");
  const pid_t meant = std::stoi(run_command(command).output);
  command.may_leave_background = false;
  const pid_t stray = std::stoi(run_command(command).output);
  EXPECT_TRUE(eventually([&] { return !is_running(stray); }));
  EXPECT_TRUE(is_running(meant));
  ::kill(meant, SIGKILL);
}

TEST(ChildProcess, IsKilledAndReapedWithItsOwner) {
  std::optional<ChildProcess> child(std::in_place, shell_command(LEAVES_A_GRANDCHILD));
  const pid_t pid = child->pid();
  const pid_t grandchild = wait_for_pid("grandchild");
  child.reset();
  EXPECT_NE(::kill(pid, 0), 0);
  EXPECT_TRUE(eventually([&] { return !is_running(grandchild); }));
}

TEST(ChildProcess, ABrokenPipeIsAnErrorNotASignal) {
  ChildProcess child({.argv = {"true"}});
  run(child.wait());
  EXPECT_THROW(run(child.input().write("late")), std::system_error);
}

}  // namespace
}  // namespace tavrel::test
