/// The Playwright driver, a Node program that does the browser work: the way into this layer.
///
///     const auto driver = co_await Driver::start();
///     const Browser browser = co_await driver->launch({.headless = true});
///     const Context context = co_await browser.new_context();
///     const Page page = co_await context.new_page();
///     co_await page.locator("#save").first().click(5s);
///     co_await driver->stop();
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tavrel/platform/browser/browser.h"

namespace tavrel::browser {

struct LaunchOptions {
  bool headless = true;
  std::vector<std::string> args;
};

/// Owns the driver's process, the browsers that it launches and their profile directories.
/// Destroying it does away with all of them; `stop` does so in good order.
class Driver {
 public:
  /// `share/tavrel/driver` of the installation.
  static fs::path default_directory();

  /// Throws `NotInstalled` when Node or the driver is missing.
  static Async<std::unique_ptr<Driver>> start(fs::path directory = default_directory());

  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;
  ~Driver();

  /// Starts Playwright's own Chromium, or else Chromium or Chrome from the search path, inside
  /// Chromium's own sandbox unless this process runs as root. Throws `NotInstalled` when there is
  /// no browser.
  Async<Browser> launch(LaunchOptions options);

  /// Attaches to a running browser at `endpoint`, such as "http://127.0.0.1:9222".
  Async<Browser> connect_over_cdp(std::string endpoint, Seconds timeout = DEFAULT_TIMEOUT);

  /// Never fails, and may be called again.
  Async<> stop();

 private:
  struct State;
  Driver(std::unique_ptr<State> state, Remote chromium);

  std::unique_ptr<State> _state;  ///< Null once stopped.
  Remote _chromium;
};

}  // namespace tavrel::browser
