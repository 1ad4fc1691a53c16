/// Lumivet's hold on the browser: attaching, launching and letting go.
#include "tavrel/pc/lumivet/lumivet.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "tavrel/base/async/flow.h"
#include "tavrel/base/environment.h"
#include "tavrel/base/log.h"
#include "tavrel/pc/lumivet/records.h"
#include "tavrel/platform/browser/devtools_port.h"

namespace tavrel::lumivet {
namespace {

/// Whether a launch failed for want of a display. The browser opens a window of its own.
bool wants_a_display(std::string_view error) {
  return contains(error, "XServer") ||
         (environment_variable("DISPLAY").value_or("").empty() &&
          environment_variable("WAYLAND_DISPLAY").value_or("").empty());
}

/// Drivers tend to add pages of logs and banners after the line that says what went wrong.
std::string first_line(std::string_view text) {
  const auto lines = split_lines(text);
  return lines.empty() ? std::string() : std::string(lines.front());
}

constexpr Logger LOG{"tavrel.pc.browser"};
/// How long a port may keep quiet before it counts as no browser's.
constexpr Milliseconds ATTACH_PATIENCE = 2s;
constexpr auto USER_AGENT =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/140.0.0.0 Safari/537.36";

}  // namespace

Lumivet::Lumivet(Options options, Clock& clock) : _options(std::move(options)), _clock(clock) {}

Async<> Lumivet::close() {
  const auto turn = co_await _lifecycle.acquire();
  co_await _shut_down();
}

Async<bool> Lumivet::_ensure_browser() {
  const auto turn = co_await _lifecycle.acquire();
  if (_initialized && _browser && _browser->is_connected()) co_return true;

  co_await _shut_down();
  std::string reason;
  try {
    co_await _start_browser();
  } catch (const browser::NotInstalled& missing) {
    reason = missing.what();
  } catch (const std::exception& error) {
    LOG.debug("Browser init failed: {}", error.what());
    reason = wants_a_display(error.what()) ? std::string(NO_DISPLAY)
                                           : "Browser init failed: " + first_line(error.what());
  }
  // The same reason at every call would only repeat itself.
  if (!_initialized && reason != std::exchange(_unavailable, reason)) {
    LOG.warning("Browser not available: {}", _unavailable);
  }
  co_return _initialized;
}

Json Lumivet::_no_browser() const {
  return failure(fmt::format("{}: {}", NO_BROWSER, _unavailable));
}

Async<> Lumivet::_start_browser() {
  // The driver stays a local until all is well, so that a failure leaves nothing running.
  auto driver = co_await browser::Driver::start(_options.driver_directory);
  if (!co_await _attach(*driver)) co_await _launch(*driver);

  for (browser::Page& page : _context.value().pages()) {
    _active_tab = _pages.add(std::move(page), /*users=*/true);
  }
  _playwright = std::move(driver);
  _initialized = true;
}

Async<bool> Lumivet::_attach(browser::Driver& driver) {
  if (!co_await _may_attach()) co_return false;
  try {
    const browser::Browser running = co_await driver.connect_over_cdp(
        fmt::format("http://127.0.0.1:{}", _options.devtools_port));
    std::vector<browser::Context> contexts = running.contexts();
    if (contexts.empty()) contexts.push_back(co_await running.new_context());
    _browser = running;
    _context = contexts.front();
  } catch (const browser::BrowserError& error) {
    LOG.debug("No browser to attach to: {}", error.what());
    co_return false;
  }
  LOG.info("Connected to existing Chrome via CDP");
  co_return true;
}

Async<bool> Lumivet::_may_attach() {
  const int port = _options.devtools_port;
  const auto refuse = [&](std::string_view why) {
    LOG.warning("Not attaching to the browser on port {}: {}", port, why);
    return false;
  };
  std::vector<uid_t> owners;
  try {
    owners = browser::loopback_listeners(port);
  } catch (const std::system_error& error) {
    co_return refuse(fmt::format("cannot tell whose it is ({})", error.what()));
  }
  if (owners.empty()) {
    LOG.debug("No browser listens on port {}", port);
    co_return false;
  }
  const auto other = std::ranges::find_if(owners, [](uid_t owner) { return owner != ::geteuid(); });
  if (other != owners.end()) {
    co_return refuse(fmt::format("it belongs to another user (uid {})", *other));
  }
  if (!co_await browser::answers_devtools(port, ATTACH_PATIENCE, _clock)) {
    co_return refuse(fmt::format("it gave no DevTools answer within {} seconds",
                                 Seconds(ATTACH_PATIENCE).count()));
  }
  co_return true;
}

Async<> Lumivet::_launch(browser::Driver& driver) {
  const browser::Browser launched =
      co_await driver.launch({.headless = false,
                              .args = {"--no-first-run", "--no-default-browser-check",
                                       "--disable-blink-features=AutomationControlled"}});
  _context = co_await launched.new_context({.viewport = {1280, 720}, .user_agent = USER_AGENT});
  _browser = launched;
  LOG.info("Launched new Chromium browser");
}

Async<> Lumivet::_shut_down() {
  _initialized = false;
  _ref_map.clear();
  _ref_origin.reset();
  _pages = {};
  _active_tab.reset();
  _context.reset();
  _browser.reset();
  // As it stops, the driver closes the browser that it launched and leaves any other alone.
  if (const auto driver = std::move(_playwright)) co_await driver->stop();
}

std::optional<browser::Page> Lumivet::_get_active_page() const {
  return _active_tab ? _pages.find(*_active_tab) : std::nullopt;
}

Async<Json> Lumivet::_on_active_page(PageAction action) {
  if (!co_await _ensure_browser()) co_return _no_browser();
  const auto page = _get_active_page();
  if (!page) co_return failure(NO_ACTIVE_TAB);
  co_return co_await guarded(action(*page));
}

}  // namespace tavrel::lumivet
