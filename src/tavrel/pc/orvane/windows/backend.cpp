#include "tavrel/pc/orvane/windows/backend.h"

#include <numeric>

#include "tavrel/base/async/flow.h"
#include "tavrel/base/scope_exit.h"
#include "tavrel/pc/orvane/keys.h"
#include "tavrel/pc/orvane/windows/uia_session.h"

namespace tavrel::orvane {
namespace {

using native::UiaFlavour;

Async<desktop::Point> element_center(native::UiaElement& element) {
  const native::UiaRect rect = co_await in_thread([&] { return element.rectangle(); });
  // `midpoint` rounds towards its first argument.
  const auto middle = [](int a, int b) { return std::midpoint(std::min(a, b), std::max(a, b)); };
  co_return desktop::Point{middle(rect.left, rect.right), middle(rect.top, rect.bottom)};
}

class WindowsBackend final : public Backend {
 public:
  WindowsBackend(native::UiaLoader load, const SyntheticInput& input)
      : _load(std::move(load)), _input(&input) {}

  Async<> probe() override {
    if (!_try_client(UiaFlavour::PYWINAUTO, "pywinauto", "UIA backend")) {
      _try_client(UiaFlavour::UIAUTOMATION, "uiautomation", "library");
    }
    co_return;
  }

  Async<Json> snapshot(std::string title, int max_depth, RefTable& refs) override {
    if (!_uia) {
      co_return failure(
          "Windows UI Automation not available: the host supplies no UI Automation client",
          {{"hint", "This feature needs a UI Automation client, which the host supplies."}});
    }
    // The worker fills a table of its own, so only the loop's thread ever touches `refs`.
    std::optional<RefTable> fresh;
    const ScopeExit replace_refs([&] {
      if (fresh) refs = std::move(*fresh);
    });
    try {
      co_return co_await in_thread([&] { return _uia->snapshot(title, max_depth, fresh); });
    } catch (const std::exception& error) {
      LOG.error("Desktop snapshot failed: {}", error.what());
      throw;
    }
  }

  Async<Json> click(DesktopRefEntry entry, Clicks clicks) override {
    std::string error;
    try {
      co_await in_thread([&] { UiaSession::click(*entry.element, clicks); });
      co_return clicked(entry, clicks);
    } catch (const std::exception& cause) {
      error = cause.what();
    }
    co_return co_await _fall_back(_click_at_center(entry, clicks), refused(entry, error));
  }

  Async<Json> type(DesktopRefEntry entry, Typing typing) override {
    bool text_is_in = false;
    std::string error;
    try {
      co_await in_thread([&] { _uia->type(*entry.element, typing, text_is_in); });
      co_return _done("type", entry,
                      {{"text", typing.text}, {"pressed_enter", typing.press_enter}});
    } catch (const std::exception& cause) {
      error = cause.what();
    }
    co_return co_await _fall_back(_type_at_center(entry, typing, text_is_in),
                                  refused(entry, error));
  }

  Async<Json> select(DesktopRefEntry entry, std::string value) override {
    co_await in_thread([&] { _uia->select(*entry.element, value); });
    co_return _done("select", entry, {{"value", value}});
  }

  Async<Json> toggle(DesktopRefEntry entry) override {
    co_await in_thread([&] { UiaSession::toggle(*entry.element); });
    co_return _done("toggle", entry);
  }

  Async<Json> focused_window() override {
    if (!_uia) co_return failure("UIA not available");
    co_return co_await in_thread([&] { return _uia->focused_window(); });
  }

  Async<Json> list_windows() override {
    if (!_uia) co_return failure("UIA not available");
    co_return co_await in_thread([&] { return _uia->list_windows(); });
  }

  Async<Json> focus_window(std::string title) override {
    if (!_has_pywinauto()) co_return failure("pywinauto not available");
    co_return co_await in_thread([&] { return _uia->focus_window(title); });
  }

  Async<bool> press_key(std::string key) override {
    if (!_has_pywinauto()) co_return false;
    co_await in_thread([&] { _uia->send_keys(windows_key_sequence(key)); });
    co_return true;
  }

 private:
  bool _try_client(UiaFlavour flavour, std::string_view name, std::string_view kind) {
    if (auto client = _load ? _load(flavour) : nullptr) {
      _uia = std::make_unique<UiaSession>(std::move(client), flavour);
      LOG.info("{} {} available", name, kind);
    } else {
      LOG.warning("{} not supplied: the host gives no such UI Automation client", name);
    }
    return _uia != nullptr;
  }

  [[nodiscard]] bool _has_pywinauto() const { return _uia && _uia->is_pywinauto(); }

  static Json _done(std::string_view action, const DesktopRefEntry& entry,
                    const Json& details = Json::object()) {
    Json record = success({{"action", action}, {"ref", entry.ref}, {"element", entry.describe()}});
    record.update(details);
    return record;
  }

  /// When the last resort fails too, the first failure is the one that explains most.
  Async<Json> _fall_back(Async<Json> last_resort, Json first_failure) {
    if (!_input->available()) co_return first_failure;
    co_return co_await guarded(std::move(last_resort),
                               [&](const std::exception&) { return first_failure; });
  }

  Async<Json> _click_at_center(DesktopRefEntry entry, Clicks clicks) {
    const desktop::Point center = co_await element_center(*entry.element);
    _input->click(center, clicks);
    co_return _done("click (coordinate fallback)", entry, {{"coordinates", {center.x, center.y}}});
  }

  Async<Json> _type_at_center(DesktopRefEntry entry, Typing typing, bool text_is_in) {
    const desktop::Point center = co_await element_center(*entry.element);
    const Typing only_enter{.clear_first = false, .press_enter = typing.press_enter};
    co_await _input->type_at(center, text_is_in ? only_enter : typing);
    co_return success(
        {{"action", "type (keyboard fallback)"}, {"ref", entry.ref}, {"text", typing.text}});
  }

  native::UiaLoader _load;
  const SyntheticInput* _input;
  std::unique_ptr<const UiaSession> _uia;  ///< Null without a client, and then there are no refs.
};

}  // namespace

std::unique_ptr<Backend> make_windows_backend(native::UiaLoader load, const SyntheticInput& input) {
  return std::make_unique<WindowsBackend>(std::move(load), input);
}

}  // namespace tavrel::orvane
