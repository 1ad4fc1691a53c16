/// Knows which application is in front, and brings another there on request.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tavrel/base/async/sync.h"
#include "tavrel/pc/context/context_state.h"
#include "tavrel/pc/context/probes.h"
#include "tavrel/platform/native/machine.h"

namespace tavrel::context {

/// How long `ensure_app` tries when not told.
inline constexpr Seconds FOCUS_TIMEOUT = 5s;

struct FocusResult {
  bool already_active = false;
  bool focused = false;  ///< The target was seen in front.
  std::string app;       ///< Empty on failure, as is `title`.
  std::string title;
  std::optional<std::string> error;

  [[nodiscard]] Json to_dict() const;
};

/// A probe that fails gives empty fields, never an error. Use from the loop's thread only.
class ContextEngine {
 public:
  static constexpr Seconds STALE_THRESHOLD = 3s;
  static constexpr Seconds FOCUS_SETTLE_TIME = 500ms;

  explicit ContextEngine(const native::Machine& machine = {}) : _machine(machine) {}

  /// Probes now, and leaves the cached state alone.
  [[nodiscard]] Async<ActiveWindowInfo> get_active_window() const;

  /// The cached state while it is younger than `STALE_THRESHOLD`, else a new one. Callers that
  /// arrive during a refresh wait for it.
  Async<std::shared_ptr<const ContextState>> get_context(bool force_refresh);

  /// Whether `target`, in any case, is the category in front or a part of its name, title or tab.
  Async<bool> is_app_active(std::string target);

  /// Brings `target` to the front unless it is there. Each step has a time-out of its own, and
  /// `timeout` does not change them.
  Async<FocusResult> ensure_app(std::string target, Seconds timeout = FOCUS_TIMEOUT);

  /// Puts the cached state, if there is one and however old, under `_context` in the record.
  Json& enrich_result(Json& result, std::string_view operation) const;

  void log_action(std::string_view operation, const Json& params, const Json& result);

  /// The cached state, and the last ten focus attempts and actions.
  [[nodiscard]] Json get_status() const;

 private:
  void _read_pointer_and_screen(ContextState& state) const;
  FocusResult _record_focus(const std::string& target, FocusResult result);

  native::Machine _machine;
  std::shared_ptr<ContextState> _last_state;
  /// Held from reading `_last_state` to replacing it, so that overlapping calls capture one at a
  /// time, and a later one may take the fresh state of an earlier.
  Lock _state_lock;
  std::deque<Json> _focus_history;
  std::deque<Json> _action_log;
};

/// The engine that the whole process shares, made on first use.
ContextEngine& get_context_engine();

}  // namespace tavrel::context
