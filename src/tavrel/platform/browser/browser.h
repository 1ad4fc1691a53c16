/// A browser, launched or attached, and the contexts that hold its pages.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tavrel/platform/browser/page.h"

namespace tavrel::browser {

/// Pages that share cookies and storage. A handle (see `Remote`).
class Context {
 public:
  explicit Context(Remote context) : _context(std::move(context)) {}

  /// A page of ours: see `Page` for its dialogs.
  Async<Page> new_page() const;
  /// The open ones, oldest first.
  [[nodiscard]] std::vector<Page> pages() const;

  /// Writes the cookies and the local storage to `file`, which only the user can read.
  Async<> save_storage_state(fs::path file) const;

  Async<> close() const;

 private:
  Remote _context;
};

struct Viewport {
  int width = 1280;
  int height = 720;
};

struct ContextOptions {
  Viewport viewport;
  std::optional<std::string> user_agent;
  /// A file that `Context::save_storage_state` wrote.
  std::optional<fs::path> storage_state;
};

/// A handle (see `Remote`).
class Browser {
 public:
  explicit Browser(Remote browser) : _browser(std::move(browser)) {}

  Async<Context> new_context(ContextOptions options = {}) const;
  /// The open ones, oldest first.
  [[nodiscard]] std::vector<Context> contexts() const;

  [[nodiscard]] bool is_connected() const;

  /// Ends a launched browser. From an attached one it only disconnects.
  Async<> close() const;

 private:
  Remote _browser;
};

}  // namespace tavrel::browser
