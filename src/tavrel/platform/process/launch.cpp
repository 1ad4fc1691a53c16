#include "tavrel/platform/process/launch.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <system_error>

#include "tavrel/base/errors.h"
#include "tavrel/base/text.h"
#include "tavrel/platform/process/keeper.h"

namespace tavrel {
namespace {

constexpr const char* TO_THE_KEEPER = "the keeper of process groups";

/// All that the child needs, made ready beforehand: it shares our memory and may not allocate.
struct Plan {
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* working_dir;
  std::array<int, 3> streams;
  int orphan_signal;
  int keeper;  ///< The socket on which the child has its group kept, or -1.
  pid_t parent;
  // The child's report, when it could not get as far as running the program.
  volatile int error = 0;
  const char* volatile culprit = nullptr;
};

std::vector<std::string> environment_for(const Command& command) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (!command.env.contains(std::string(text.substr(0, text.find('='))))) {
      entries.emplace_back(text);
    }
  }
  for (const auto& [name, value] : command.env) {
    if (contains(name, "=")) throw ValueError("Illegal environment variable name: " + name);
    entries.emplace_back(name).append("=").append(value);
  }
  return entries;
}

std::vector<char*> pointers_to(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) {
    if (text.find('\0') != std::string::npos) {
      throw ValueError("A command cannot hold a NUL character");
    }
    pointers.push_back(const_cast<char*>(text.c_str()));
  }
  pointers.push_back(nullptr);
  return pointers;
}

fs::path program_of(const Command& command) {
  const std::string& name = command.argv.at(0);
  if (contains(name, "/")) return name;
  const auto own_path = command.env.find("PATH");
  const auto found =
      own_path == command.env.end() ? find_program(name) : find_program(name, own_path->second);
  if (!found) throw std::system_error(ENOENT, std::generic_category(), name);
  return *found;
}

[[noreturn]] void give_up(Plan& plan, const char* culprit) {
  plan.error = errno;
  plan.culprit = culprit;
  ::_exit(127);
}

[[noreturn, gnu::noinline]] void become_child(Plan& plan) {
  struct sigaction by_default{};
  by_default.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &by_default, nullptr);

  const pid_t group = ::setsid();
  ::prctl(PR_SET_PDEATHSIG, plan.orphan_signal);
  if (::getppid() != plan.parent) ::_exit(127);
  // Before the program runs, so that nothing it starts can escape the keeper.
  if (plan.keeper >= 0 && group > 0 && !keep_group(group, plan.keeper)) {
    give_up(plan, TO_THE_KEEPER);
  }

  // Out of the way first, in case the host runs with a standard descriptor closed.
  for (int& stream : plan.streams) {
    if (stream <= STDERR_FILENO) stream = ::fcntl(stream, F_DUPFD, STDERR_FILENO + 1);
  }
  for (int fd = 0; const int stream : plan.streams) {
    if (::dup2(stream, fd++) < 0) give_up(plan, plan.program);
  }
  ::closefrom(STDERR_FILENO + 1);

  if (plan.working_dir != nullptr && ::chdir(plan.working_dir) != 0) {
    give_up(plan, plan.working_dir);
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.program, plan.argv, plan.envp);
  give_up(plan, plan.program);
}

// This is what `posix_spawn` does, but that has no way to ask for the orphan signal.
[[gnu::noinline]] pid_t start(Plan& plan) {
  sigset_t all;
  sigset_t before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);  // None of our handlers may run in the child.
  const pid_t pid = ::vfork();
  if (pid == 0) become_child(plan);
  if (pid < 0) {
    plan.error = errno;
    plan.culprit = plan.program;
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return pid;
}

}  // namespace

pid_t launch(const Command& command, std::array<int, 3> streams) {
  const std::vector<std::string> environment = environment_for(command);
  const std::vector<char*> argv = pointers_to(command.argv);
  const std::vector<char*> envp = pointers_to(environment);
  const fs::path program = program_of(command);
  const fs::path directory = to_path(path_text(command.working_dir.value_or("")));  // No NUL.

  // A keeper that ended just before the child could reach it is replaced, and the child tried
  // once more.
  for (int attempt = 1;; ++attempt) {
    std::optional<KeeperLease> keeper;
    if (!command.may_outlive_host) keeper.emplace();
    Plan plan{.program = program.c_str(),
              .argv = argv.data(),
              .envp = envp.data(),
              .working_dir = directory.empty() ? nullptr : directory.c_str(),
              .streams = streams,
              .orphan_signal = command.orphan_signal,
              .keeper = keeper ? keeper->socket() : -1,
              .parent = ::getpid()};
    const pid_t pid = start(plan);
    if (plan.culprit == nullptr) {
      if (keeper) keeper->note(pid);
      return pid;
    }
    if (pid > 0) TEMP_FAILURE_RETRY(::waitpid(pid, nullptr, 0));
    if (plan.culprit != TO_THE_KEEPER || plan.error != EPIPE || attempt == 2) {
      throw std::system_error(plan.error, std::generic_category(), plan.culprit);
    }
  }
}

}  // namespace tavrel
