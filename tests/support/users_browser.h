/// A Chromium that the user started with its DevTools port open.
#pragma once

#include "tavrel/platform/browser/workspace.h"
#include "tavrel/platform/process/child_process.h"

namespace tavrel::test {

/// Headless, on a free port, with one blank tab. Not for use inside a coroutine.
class UsersBrowser {
 public:
  /// Run by the user of that name when one is given: by another user, as a root test sees it.
  explicit UsersBrowser(const std::string& user = {});

  [[nodiscard]] int port() const { return _port; }
  [[nodiscard]] pid_t pid() const { return _child.pid(); }
  void kill() { _child.kill(); }

 private:
  browser::Workspace _workspace;
  ChildProcess _child;
  int _port = 0;
};

}  // namespace tavrel::test
