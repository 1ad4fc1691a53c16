#include "tavrel/pc/context/action_guard.h"

#include <fmt/format.h>

#include <algorithm>

#include "tavrel/base/arguments.h"

namespace tavrel::context {
namespace {

bool is_write(std::string_view operation) {
  return std::ranges::count(ActionGuard::WRITE_OPERATIONS, operation) > 0;
}

}  // namespace

Json GuardDecision::to_dict() const {
  return {{"proceed", proceed},
          {"context", context ? context->to_dict() : Json()},
          {"focus_result", focus_result ? focus_result->to_dict() : Json()},
          {"warning", warning}};
}

Async<GuardDecision> ActionGuard::check_before_action(std::string operation, Json params,
                                                      std::optional<std::string> target_app) {
  require_object(params, "params");
  const bool writes = is_write(operation);
  GuardDecision decision{.context = co_await _ctx->get_context(writes)};
  const std::string target = target_app.value_or("");
  if (!writes || target.empty() || co_await _ctx->is_app_active(target)) co_return decision;

  const FocusResult& focus = decision.focus_result.emplace(co_await _ctx->ensure_app(target));
  if (focus.focused) {
    decision.context = co_await _ctx->get_context(true);
  } else {
    decision.proceed = false;
    decision.warning = fmt::format("Cannot focus {}: {}. Currently active: {} - {}", target,
                                   focus.error.value_or("None"), decision.context->active_app_name,
                                   decision.context->active_window_title);
  }
  co_return decision;
}

Async<Json> ActionGuard::post_action(std::string operation, Json params, Json result) {
  require_object(params, "params");
  require_object(result, "result");
  if (is_write(operation)) co_await _ctx->get_context(true);
  _ctx->enrich_result(result, operation);
  _ctx->log_action(operation, params, result);
  co_return result;
}

}  // namespace tavrel::context
