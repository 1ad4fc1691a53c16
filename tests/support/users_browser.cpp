/*
 * Starts a headless Chromium with a profile of its own, as another user if one is named, and waits
 * until it has noted its DevTools port in that profile.
 */
#include "support/users_browser.h"

#include <pwd.h>
#include <unistd.h>

#include <stdexcept>

#include "support/expect.h"
#include "tavrel/base/files.h"
#include "tavrel/base/text.h"

namespace tavrel::test {

namespace {

/// The command line that runs `argv` as `user`, who is given `directory`.
std::vector<std::string> as_user(const std::string& user, const fs::path& directory,
                                 std::vector<std::string> argv) {
  if (user.empty()) return argv;
  const passwd* account = ::getpwnam(user.c_str());
  if (account == nullptr || ::chown(directory.c_str(), account->pw_uid, account->pw_gid) != 0) {
    throw std::runtime_error("Cannot run the browser as " + user);
  }
  // The user needs the execute permission on each directory above to reach this one. For
  // `/tmp/a/b` that is `/tmp/a` and then `/tmp`; the root is left alone.
  for (fs::path above = directory.parent_path(); above != above.root_path();
       above = above.parent_path()) {
    fs::permissions(above, fs::perms::others_exec, fs::perm_options::add);
  }
  // These words come first, so the ids and groups are changed before the browser starts. `setpriv`
  // leaves the environment as it was, hence `env` to replace the caller's `HOME`.
  argv.insert(argv.begin(), {"setpriv", "--reuid=" + std::to_string(account->pw_uid),
                             "--regid=" + std::to_string(account->pw_gid), "--clear-groups", "env",
                             "HOME=" + directory.string()});
  return argv;
}

}  // namespace

// The workspace is declared before the child, because its path is already needed for the command
// line.
UsersBrowser::UsersBrowser(const std::string& user)
    : _child({.argv = as_user(
                  user, _workspace.path(),
                  {"sh", "-c", R"(exec chromium "$@" >/dev/null 2>&1)", "sh", "--headless",
                   "--no-sandbox", "--no-first-run", "--disable-gpu", "--disable-dev-shm-usage",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", "--password-store=basic", "--remote-debugging-port=0",
                   "--user-data-dir=" + (_workspace.path() / "profile").string(), "about:blank"}),
              .env = {{"TMPDIR", _workspace.path().string()}}}) {
  const fs::path note = _workspace.path() / "profile/DevToolsActivePort";
  // Port 0 lets Chromium choose, and its first line here tells the choice. The newline shows that
  // the number is complete; `stoi` stops there and ignores the line that follows.
  if (!eventually([&] { return fs::exists(note) && contains(read_bytes(note), "\n"); })) {
    throw std::runtime_error("Chromium did not start");
  }
  _port = std::stoi(read_bytes(note));
}

}  // namespace tavrel::test
