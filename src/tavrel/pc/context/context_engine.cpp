#include "tavrel/pc/context/context_engine.h"

#include <algorithm>

#include "tavrel/base/arguments.h"
#include "tavrel/base/log.h"
#include "tavrel/base/text.h"
#include "tavrel/pc/context/classify.h"
#include "tavrel/platform/native/window_manager.h"

namespace tavrel::context {
namespace {

constexpr Logger LOG{"tavrel.pc.context"};

constexpr std::size_t KEPT_ENTRIES = 100;
constexpr std::ptrdiff_t SHOWN_ENTRIES = 10;
constexpr desktop::Size ASSUMED_SCREEN{1920, 1080};

void remember(std::deque<Json>& log, Json entry) {
  log.push_back(std::move(entry));
  if (log.size() > KEPT_ENTRIES) log.pop_front();
}

Json latest(const std::deque<Json>& log) {
  return Json::array_t(log.end() - std::min(std::ssize(log), SHOWN_ENTRIES), log.end());
}

bool shows(const ContextState& state, std::string_view target) {
  const std::string wanted = to_lower(trim(target));
  return contains_ignoring_case(state.active_app_name, wanted) ||
         contains_ignoring_case(state.active_window_title, wanted) ||
         state.active_app_category == wanted ||
         contains_ignoring_case(state.active_browser_tab, wanted);
}

FocusResult in_front(const ContextState& state, bool already_active) {
  return {.already_active = already_active,
          .focused = true,
          .app = state.active_app_name,
          .title = state.active_window_title};
}

}  // namespace

Json FocusResult::to_dict() const {
  return {{"already_active", already_active},
          {"focused", focused},
          {"app", app},
          {"title", title},
          {"error", error}};
}

Async<ActiveWindowInfo> ContextEngine::get_active_window() const {
  return probe_active_window(_machine.system, _machine.runner);
}

Async<std::shared_ptr<const ContextState>> ContextEngine::get_context(bool force_refresh) {
  const auto permit = co_await _state_lock.acquire();
  const WallTime now = _machine.clock.now();
  if (!force_refresh && _last_state) {
    const Seconds age = now - _last_state->captured_at;  // Negative after the clock was set back.
    if (age >= 0s && age < STALE_THRESHOLD) {
      _last_state->age = age;
      co_return _last_state;
    }
  }

  const ActiveWindowInfo window = co_await get_active_window();
  const AppClassification kind = classify_app(window.app, window.title);
  ContextState state{.active_window_title = window.title,
                     .active_app_name = window.app,
                     .active_window_pid = window.pid,
                     .active_app_category = kind.category,
                     .active_browser_tab = kind.browser_tab,
                     .active_document = kind.document,
                     .captured_at = now};
  _read_pointer_and_screen(state);
  _last_state = std::make_shared<ContextState>(std::move(state));
  co_return _last_state;
}

Async<bool> ContextEngine::is_app_active(std::string target) {
  co_return shows(*co_await get_context(true), target);
}

Async<FocusResult> ContextEngine::ensure_app(std::string target, Seconds /*timeout*/) {
  if (const auto before = co_await get_context(true); shows(*before, target)) {
    co_return in_front(*before, true);
  }

  const native::WindowManager window_manager(_machine.system, _machine.runner);
  const Json request = co_await window_manager.focus(target);
  if (!succeeded(request)) {
    co_return _record_focus(target, {.error = value_text(member(request, "error"))});
  }

  co_await _machine.clock.sleep(FOCUS_SETTLE_TIME);
  const auto after = co_await get_context(true);
  // The desktop may take the request and still keep another window in front.
  if (!shows(*after, target)) {
    co_return _record_focus(target, {.error = "Could not focus: " + target});
  }
  LOG.info("Focused window: {} - {}", after->active_app_name, after->active_window_title);
  co_return _record_focus(target, in_front(*after, false));
}

Json& ContextEngine::enrich_result(Json& result, std::string_view /*operation*/) const {
  require_object(result, "result");
  if (!_last_state) return result;
  const ContextState& state = *_last_state;
  Json& context = result["_context"];
  context = {{"active_app", state.active_app_name},
             {"active_window", first_chars(state.active_window_title, 100)},
             {"category", state.active_app_category},
             {"mouse_at", fmt::format("({}, {})", state.mouse_x, state.mouse_y)}};
  if (!state.active_browser_tab.empty()) context["browser_tab"] = state.active_browser_tab;
  if (!state.active_document.empty()) context["document"] = state.active_document;
  return result;
}

void ContextEngine::log_action(std::string_view operation, const Json& params,
                               const Json& /*result*/) {
  Json logged_params = require_object(params, "params");
  logged_params.erase("include_base64");
  remember(_action_log, {{"operation", operation},
                         {"params", std::move(logged_params)},
                         {"context", _last_state ? _last_state->summary() : "unknown"},
                         {"timestamp", epoch_seconds(_machine.clock.now())}});
}

Json ContextEngine::get_status() const {
  return {{"last_state", _last_state ? _last_state->to_dict() : Json()},
          {"focus_history", latest(_focus_history)},
          {"recent_actions", latest(_action_log)},
          {"stale_threshold", STALE_THRESHOLD.count()},
          {"focus_settle_time", FOCUS_SETTLE_TIME.count()}};
}

void ContextEngine::_read_pointer_and_screen(ContextState& state) const {
  desktop::Point pointer;
  desktop::Size screen;
  try {
    pointer = _machine.desktop.pointer_position();
    screen = _machine.desktop.screen_size();
  } catch (const std::exception&) {
    screen = ASSUMED_SCREEN;
  }
  state.mouse_x = pointer.x;
  state.mouse_y = pointer.y;
  state.screen_width = screen.width;
  state.screen_height = screen.height;
}

FocusResult ContextEngine::_record_focus(const std::string& target, FocusResult result) {
  Json entry = {{"target", target},
                {"result_app", result.app},
                {"result_title", result.title},
                {"timestamp", epoch_seconds(_machine.clock.now())},
                {"success", result.focused}};
  if (result.error) entry["error"] = *result.error;
  remember(_focus_history, std::move(entry));
  return result;
}

ContextEngine& get_context_engine() {
  static ContextEngine engine;
  return engine;
}

}  // namespace tavrel::context
