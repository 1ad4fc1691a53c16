#include "tavrel/base/accounts.h"

#include <elf.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "tavrel/base/text.h"

extern "C" {
/// Present in every program that the dynamic loader starts, absent from a static one.
[[gnu::weak]] extern const Elf64_Dyn _DYNAMIC[];  // NOLINT(bugprone-reserved-identifier)
}

namespace tavrel {
namespace {

/// The C library answers from the account modules that the system is configured with (files,
/// LDAP, systemd and others), which it loads at the first lookup. A static program cannot load
/// them: it crashes in the attempt.
bool can_load_account_modules() { return _DYNAMIC != nullptr; }

std::optional<std::filesystem::path> home_in(const passwd* account) {
  if (account == nullptr) return std::nullopt;
  return account->pw_dir;
}

/// Asks `getent`, a dynamic program, for the account's line of the system's database. `key` is a
/// name or, with `by_number`, a number.
std::optional<std::filesystem::path> home_from_getent(const std::string& key, bool by_number) {
  std::array<int, 2> pipe_ends{};
  if (key.empty() || ::pipe2(pipe_ends.data(), O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "getent";
  std::string database = "passwd";
  std::string no_options = "--";
  std::string wanted = key;
  std::array<char*, 5> argv{program.data(), database.data(), no_options.data(), wanted.data(),
                            nullptr};
  pid_t pid = 0;
  const int failed = ::posix_spawnp(&pid, "getent", &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);

  std::string line;
  std::array<char, 4096> chunk{};
  for (ssize_t got = 0;
       failed == 0 && (got = ::read(pipe_ends[0], chunk.data(), chunk.size())) != 0;) {
    if (got > 0)
      line.append(chunk.data(), static_cast<std::size_t>(got));
    else if (errno != EINTR)
      break;
  }
  ::close(pipe_ends[0]);
  int status = 0;
  if (failed != 0 || TEMP_FAILURE_RETRY(::waitpid(pid, &status, 0)) != pid || status != 0) {
    return std::nullopt;
  }
  // name:password:uid:gid:gecos:home:shell. A name of digits is also read as a number.
  line.resize(line.find('\n') == std::string::npos ? line.size() : line.find('\n'));
  const std::vector<std::string_view> fields = split(line, ":");
  if (fields.size() != 7 || fields[by_number ? 2 : 0] != key) return std::nullopt;
  return std::filesystem::path(fields[5]);
}

}  // namespace

std::optional<std::filesystem::path> home_of_account(const std::string& user) {
  if (!can_load_account_modules()) return home_from_getent(user, false);
  return home_in(::getpwnam(user.c_str()));
}

std::optional<std::filesystem::path> home_of_account(uid_t uid) {
  if (!can_load_account_modules()) return home_from_getent(std::to_string(uid), true);
  return home_in(::getpwuid(uid));
}

}  // namespace tavrel
