#include "tavrel/base/async/flow.h"
#include "tavrel/skills/skarn/context.h"
#include "tavrel/skills/skarn/places.h"

namespace tavrel::skarn {
namespace {

constexpr Seconds NAVIGATION_TIMEOUT = 30s;
constexpr Seconds PAUSE_AFTER_NAVIGATION = 1s;

/// The session holds live cookies, so nobody else may look into its directory.
void make_session_directory() {
  const fs::path directory = session_file().parent_path();
  fs::create_directories(directory);
  fs::permissions(directory, fs::perms::owner_all);
}

Async<> ignoring_errors(Async<> step) {
  return guarded(std::move(step), [](const std::exception& /*error*/) {});
}

}  // namespace

Async<TavrelContext::OpenBrowser> TavrelContext::_start_browser(Clock& clock) {
  auto driver = co_await browser::Driver::start();
  make_session_directory();
  const browser::Browser instance = co_await driver->launch(
      {.headless = true, .args = {"--no-sandbox", "--disable-dev-shm-usage"}});

  browser::ContextOptions options;
  if (fs::exists(session_file())) options.storage_state = session_file();
  const browser::Context context = co_await instance.new_context(std::move(options));
  const SkillPage page(co_await context.new_page(), clock);
  co_return OpenBrowser{std::move(driver), instance, context, page};
}

Async<SkillPage> TavrelContext::browser_open() {
  const auto permit = co_await _browser_lock.acquire();
  if (_browser) co_return _browser->page;
  try {
    const SkillPage page = _browser.emplace(co_await _start_browser(*_clock)).page;
    log("Browser opened");
    co_return page;
  } catch (const std::exception& error) {
    log(fmt::format("Failed to open browser: {}", error.what()));
    throw;
  }
}

Async<> TavrelContext::browser_close() {
  const auto permit = co_await _browser_lock.acquire();
  // Should a cancellation cut this short, the driver's destructor ends the processes.
  if (const auto open = std::exchange(_browser, std::nullopt)) {
    co_await ignoring_errors(open->context.close());
    co_await ignoring_errors(open->instance.close());
    co_await open->driver->stop();
  }
  log("Browser closed");
}

Async<> TavrelContext::browser_navigate(std::string url, std::string wait_until) {
  const SkillPage page = co_await browser_open();
  co_await page.goto_(url, std::move(wait_until), NAVIGATION_TIMEOUT);
  co_await sleep_for(PAUSE_AFTER_NAVIGATION);
  log("Navigated to " + url);
}

Async<> TavrelContext::browser_click(std::string selector, Seconds timeout) {
  const SkillPage page = co_await browser_open();
  co_await page.click(selector, timeout);
  log("Clicked: " + selector);
}

Async<> TavrelContext::browser_type(std::string selector, std::string text, Seconds timeout) {
  const SkillPage page = co_await browser_open();
  co_await page.fill(selector, std::move(text), timeout);
  log("Typed into: " + selector);
}

Async<Json> TavrelContext::browser_evaluate(std::string js) {
  const SkillPage page = co_await browser_open();
  co_return co_await page.evaluate(std::move(js));
}

Async<Json> TavrelContext::browser_get_text() {
  return browser_evaluate("() => document.body.innerText");
}

Async<> TavrelContext::browser_wait(std::string selector, Seconds timeout) {
  const SkillPage page = co_await browser_open();
  co_await page.wait_for_selector(std::move(selector), timeout);
}

Async<fs::path> TavrelContext::browser_screenshot(std::string name) {
  const SkillPage page = co_await browser_open();
  fs::path file = _output_dir / to_path(name + ".png");
  co_await page.screenshot(file);
  log("Screenshot saved: " + path_text(file));
  co_return file;
}

Async<> TavrelContext::browser_upload(std::string selector, std::string file_path) {
  const SkillPage page = co_await browser_open();
  co_await page.set_input_files(selector, to_path(file_path));
  log(fmt::format("Uploaded {} to {}", file_path, selector));
}

Async<> TavrelContext::browser_save_session() {
  if (!_browser) co_return;
  make_session_directory();
  const browser::Context context = _browser->context;
  co_await context.save_storage_state(session_file());
  log("Browser session saved");
}

}  // namespace tavrel::skarn
