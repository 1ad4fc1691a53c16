/*
 * Offers two components that work on the application in front: one describes and changes the
 * focus, the other checks it around an action. Both reach the context engine through
 * get_context_engine(), the guard by being built on it. An action is meant to pass
 * check_before_action first and post_action afterwards, with the caller carrying it out in
 * between. Neither component sends events.
 */
#include "tavrel/host/components.h"
#include "tavrel/pc/context/action_guard.h"
#include "tavrel/pc/context/classify.h"

namespace tavrel::host {

using context::ActionGuard;
using context::get_context_engine;

namespace {

// By default the engine may answer without a forced refresh; the flag is passed on to it as given.
struct ContextReading {
  bool force_refresh = false;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("force_refresh", &ContextReading::force_refresh)};
  }
};

// The time limit of ensure_app, in seconds, which the engine receives unchanged.
struct Focusing {
  Seconds timeout = context::FOCUS_TIMEOUT;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("timeout", &Focusing::timeout)};
  }
};

// Without a title, classify_app gets an empty string and has the application's name to go by.
struct WindowTitle {
  std::string window_title;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("window_title", &WindowTitle::window_title)};
  }
};

// Stays an optional all the way to the guard, which can so tell a missing target from an empty
// one.
struct TargetApp {
  std::optional<std::string> target_app;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("target_app", &TargetApp::target_app)};
  }
};

}  // namespace

Component context_calls(const EventSink& /*events*/) {
  Component calls{.name = "context", .summary = "Knows which application is in front."};

  calls.add("get_context", "Describes the window in front, the screen and the pointer.", {},
            [](ContextReading reading) {
              // The engine is asked for at the time of the call, so adding the calls does not
              // touch it.
              return get_context_engine().get_context(reading.force_refresh);
            });
  calls.add("get_active_window", "Gives the title, application and process id in front.", {},
            [] { return get_context_engine().get_active_window(); });
  calls.add(
      "is_app_active", "Tells whether an application is in front.", {"target"},
      [](std::string target) { return get_context_engine().is_app_active(std::move(target)); });
  // The answer is a record even when the application did not come forward, so failure is read from
  // its "focused" member: a false value there makes the call fail.
  calls
      .add("ensure_app", "Brings an application to the front, trying for up to timeout seconds.",
           {"target"},
           [](std::string target, Focusing focusing) {
             return get_context_engine().ensure_app(std::move(target), focusing.timeout);
           })
      .fails_when = [](const Json& result) { return !is_truthy(member(result, "focused")); };
  // `result` is taken by value, so the engine works on this call's own copy, and the declared
  // return type makes the answer a Json.
  calls.add("enrich_result", "Adds the last context to a result record.", {"result", "operation"},
            [](Json result, const std::string& operation) -> Json {
              return get_context_engine().enrich_result(result, operation);
            });
  calls.add("log_action", "Notes an action in the log.", {"operation", "params", "result"},
            [](const std::string& operation, const Json& params, const Json& result) {
              get_context_engine().log_action(operation, params, result);
            });
  calls.add("get_status", "Gives the last context, focus attempts and actions.", {},
            [] { return get_context_engine().get_status(); });
  // The name is required and the title optional, so the title comes in a record of its own and is
  // unpacked here.
  calls.add("classify_app", "Tells the kind of an application from its name and title.",
            {"app_name"}, [](const std::string& app_name, const WindowTitle& window) {
              return context::classify_app(app_name, window.window_title);
            });
  return calls;
}

Component guard_calls(const EventSink& /*events*/) {
  Component calls{.name = "guard", .summary = "Keeps input from landing in the wrong application."};
  // The guard is built on the engine that the context calls use, and the lambdas below hold copies
  // of the Lazy, because the local one ends with this function.
  const Lazy<ActionGuard> guard([] { return std::make_unique<ActionGuard>(get_context_engine()); });

  // A refusal is an ordinary answer whose "proceed" is not true; fails_when turns it into a failed
  // call, so a batch or script can notice it.
  calls
      .add("check_before_action", "Brings the target forward before an operation, or refuses it.",
           {"operation", "params"},
           [=](std::string operation, Json params, TargetApp target) {
             return guard->check_before_action(std::move(operation), std::move(params),
                                               std::move(target.target_app));
           })
      .fails_when = [](const Json& decision) { return !is_truthy(member(decision, "proceed")); };
  // Has no failure test of its own: it passes on the result of an operation that has already been
  // done.
  calls.add("post_action", "Logs an operation and adds the context to its result.",
            {"operation", "params", "result"},
            [=](std::string operation, Json params, Json result) {
              return guard->post_action(std::move(operation), std::move(params), std::move(result));
            });
  return calls;
}

}  // namespace tavrel::host
