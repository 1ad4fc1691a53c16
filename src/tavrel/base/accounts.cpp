#include "tavrel/base/accounts.h"

#include <elf.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <system_error>
#include <vector>

#include "tavrel/base/descriptor.h"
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

/// The first line that `getent passwd KEY` prints, or none when it fails. `getent` is a dynamic
/// program, so it answers from every source that the system is configured with.
std::optional<std::string> getent_line(const std::string& key) {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return std::nullopt;
  Descriptor output(ends[0]);
  Descriptor input(ends[1]);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, input.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::array<std::string, 4> words{"getent", "passwd", "--", key};
  std::array<char*, 5> argv{words[0].data(), words[1].data(), words[2].data(), words[3].data(),
                            nullptr};
  pid_t pid = 0;
  const int failed = ::posix_spawnp(&pid, "getent", &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  input.close();
  if (failed != 0) return std::nullopt;

  std::string printed;
  try {
    while (read_some(output.get(), printed) != 0U) {
    }
  } catch (const std::system_error&) {
    printed.clear();
  }
  int status = 0;
  if (TEMP_FAILURE_RETRY(::waitpid(pid, &status, 0)) != pid || status != 0 || printed.empty()) {
    return std::nullopt;
  }
  return printed.substr(0, printed.find('\n'));
}

/// The home in a line of the account database, if the line is of the account `key` names: its
/// name, or with `by_number` its number.
std::optional<std::filesystem::path> home_in(std::string_view line, std::string_view key,
                                             bool by_number) {
  // name:password:uid:gid:gecos:home:shell
  const std::vector<std::string_view> fields = split(line, ":");
  if (fields.size() != 7 || fields[by_number ? 2 : 0] != key) return std::nullopt;
  return std::filesystem::path(fields[5]);
}

std::optional<std::filesystem::path> home_from_getent(const std::string& key, bool by_number) {
  if (key.empty()) return std::nullopt;
  const std::optional<std::string> line = getent_line(key);
  return line ? home_in(*line, key, by_number) : std::nullopt;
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
