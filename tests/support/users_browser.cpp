#include "support/users_browser.h"

#include <stdexcept>

#include "support/expect.h"
#include "tavrel/base/files.h"
#include "tavrel/base/text.h"

namespace tavrel::test {

UsersBrowser::UsersBrowser()
    : _child(
          {.argv = {"sh", "-c", R"(exec chromium "$@" >/dev/null 2>&1)", "sh", "--headless",
                    "--no-sandbox", "--no-first-run", "--disable-gpu", "--disable-dev-shm-usage",
                    "--disable-background-networking", "--disable-component-update",
                    "--disable-sync", "--password-store=basic", "--remote-debugging-port=0",
                    "--user-data-dir=" + (_workspace.path() / "profile").string(), "about:blank"},
           .env = {{"TMPDIR", _workspace.path().string()}}}) {
  const fs::path note = _workspace.path() / "profile/DevToolsActivePort";
  if (!eventually([&] { return fs::exists(note) && contains(read_bytes(note), "\n"); })) {
    throw std::runtime_error("Chromium did not start");
  }
  _port = std::stoi(read_bytes(note));
}

}  // namespace tavrel::test
