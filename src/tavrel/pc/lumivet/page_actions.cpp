/// Lumivet's actions on the active page as a whole: keys, the wheel, scripts, waits and pictures.
#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "tavrel/base/errors.h"
#include "tavrel/base/files.h"
#include "tavrel/base/scope_exit.h"
#include "tavrel/pc/lumivet/records.h"
#include "tavrel/platform/assistant/settings.h"

namespace tavrel::lumivet {
namespace {

using browser::Page;

constexpr Milliseconds SCROLL_PAUSE = 500ms;
constexpr auto SCREENSHOT_NOTE =
    "For LLM interaction, use snapshot() instead — it's text-based and much more efficient.";

/// False when there is a file of that name already, whoever made it.
bool write_new_file(const fs::path& path, std::string_view content) {
  Descriptor file;
  try {
    file = open_file(path, O_WRONLY | O_CREAT | O_EXCL);
  } catch (const std::system_error& error) {
    if (error.code() == std::errc::file_exists) return false;
    throw;
  }
  ScopeExit remove_fragment([&] { ::unlink(path.c_str()); });
  write_all(file.get(), content, path.string());
  remove_fragment.dismiss();
  return true;
}

fs::path save_screenshot(std::string_view png, WallTime now) {
  const fs::path directory = assistant::tavrel_dir() / "screenshots";
  fs::create_directories(directory);
  const std::string stem =
      fmt::format("screenshot_{}", static_cast<std::int64_t>(epoch_seconds(now)));
  fs::path path = directory / (stem + ".png");
  for (int copy = 2; !write_new_file(path, png); ++copy) {
    path = directory / fmt::format("{}_{}.png", stem, copy);
  }
  return path;
}

}  // namespace

Async<Milliseconds> patience_for(browser::Locator element, Milliseconds timeout) {
  if (timeout > Milliseconds::zero()) co_return timeout;
  if (!co_await element.is_visible()) throw browser::BrowserError("Timeout 0ms exceeded.");
  co_return ACTION_TIMEOUT;
}

Async<Json> Lumivet::press_key(std::string key) {
  co_return co_await _on_active_page([&](Page page) -> Async<Json> {
    co_await page.press_key(key);
    co_return success({{"action", "press"}, {"key", key}});
  });
}

Async<Json> Lumivet::scroll(Scroll request) {
  co_return co_await _on_active_page([&](Page page) -> Async<Json> {
    const auto& [direction, amount] = request;
    co_await page.turn_wheel(0, (direction == "down" ? 1.0 : -1.0) * amount);
    co_await _clock.sleep(SCROLL_PAUSE);
    const auto text = co_await _closing_snapshot(page);
    co_return success(
        {{"action", "scroll"}, {"direction", direction}, {"snapshot", text.value_or("")}});
  });
}

Async<Json> Lumivet::evaluate(std::string js_code) {
  co_return co_await _on_active_page([&](Page page) -> Async<Json> {
    co_return success({{"result", co_await browser::run_script(page, js_code, _clock)}});
  });
}

Async<Json> Lumivet::wait_for_text(std::string text, Milliseconds timeout) {
  co_return co_await _on_active_page([&](Page page) -> Async<Json> {
    try {
      const browser::Locator shown = page.get_by_text(text).visible().first();
      co_await shown.wait_for(co_await patience_for(shown, timeout));
      co_return success({{"text", text}, {"found", true}});
    } catch (const std::exception& error) {
      co_return Json{
          {"success", false}, {"text", text}, {"found", false}, {"error", error_text(error)}};
    }
  });
}

Async<Json> Lumivet::wait_for_navigation(Milliseconds timeout) {
  return _on_active_page([=](Page page) -> Async<Json> {
    co_await page.wait_for_load_state("domcontentloaded", timeout);
    const std::string title = co_await page.title();
    co_return success({{"url", page.url()}, {"title", title}});
  });
}

Async<Json> Lumivet::screenshot(bool full_page) {
  return _on_active_page([this, full_page](Page page) -> Async<Json> {
    const std::string png = co_await page.screenshot(full_page);
    const fs::path path = save_screenshot(png, _clock.now());
    const std::string title = co_await page.title();
    co_return success({{"saved_to", path.string()},
                       {"url", page.url()},
                       {"title", title},
                       {"note", SCREENSHOT_NOTE}});
  });
}

}  // namespace tavrel::lumivet
