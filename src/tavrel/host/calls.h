/// The table of calls that the `tavrel` program offers, and how a C++ function gets into it:
///
///     Component calls{.name = "corvath", .summary = "Runs tasks in worker processes."};
///     const Lazy<Corvath> corvath;
///     calls.add("list_results", "Lists the stored results.", {{"limit", Corvath::RESULTS_SHOWN}},
///               [=](int limit) { return corvath->list_results(limit); });
///     calls.shut_down = corvath.when_made(&Corvath::cleanup);
///     calls.hurry = corvath.if_made(&Corvath::hurry);
///
/// A default is the component's own: a constant of its for a lone option, or the member
/// initialisers of a struct of options, which takes its arguments by itself:
///
///     calls.add("click_color", "Clicks a colour.", {"hex_color"},
///               [=](std::string color, ClickColorOptions options) { ... });
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrel/base/async/async.h"
#include "tavrel/host/binding.h"

namespace tavrel::host {

/// Prints what a component reports by itself.
using EventSink = std::function<void(std::string_view component, const Json& data)>;

/// Whether `result` is a record whose `success` is false.
bool is_failure_record(const Json& result);
/// Whether `result` is false, or a pair or triple that begins with false.
bool is_refusal(const Json& result);
/// Whether `result` is null, which a call that may find nothing gives for nothing, or a failure.
bool is_missing(const Json& result);

/// One parameter or field as the help shows it, "name (kind) = default — note", from a record
/// with its `name`, `kind`, `default` or the words for a `made` one, and an optional `note`.
std::string parameter_text(const Json& described);

/// `intro`, then each of the `described` fields of a record on a line of its own.
std::string record_help(std::string_view intro, const Json& described);

struct Operation {
  std::string name;
  std::string summary;
  std::vector<Parameter> parameters;
  /// Reads the arguments, throwing `TypeError` at once for a wrong one, and gives the call itself.
  std::function<Async<Json>(const Json& arguments)> bind;

  /// Whether a result reports a failure, which sets the exit status.
  std::function<bool(const Json& result)> fails_when = is_failure_record;
  /// Whether arguments beyond `parameters` are let in. A last function parameter of type
  /// `AllArguments` sees them.
  bool takes_any_arguments = false;
  /// Whether, as a single call, it leaves the program running until it is interrupted.
  bool keeps_running = false;

  /// Like `bind`, after refusing unknown arguments and filling in the defaults.
  [[nodiscard]] Async<Json> prepare(Json arguments) const;
};

struct Component {
  std::string name;
  std::string summary;
  std::vector<Operation> operations;
  /// Awaited once before the program ends.
  std::function<Async<>()> shut_down;
  /// Called when the program is to end before its calls have, on a signal or when the reader of
  /// the answers has gone: what the component stops from then on, or is stopping, it stops at
  /// once, without the grace that it would otherwise give.
  std::function<void()> hurry;
  /// What the help adds after the operations, if anything.
  std::function<std::string()> more_help;

  /// Adds `function`, whose parameters are read by `read_as` from the arguments named in
  /// `parameters`, but for a struct of options, which takes its own arguments with the defaults
  /// of its members. Its result, awaited if need be, goes through `to_result`. When that
  /// result is a pointer or an optional, null is a failure. The reference is good until the next
  /// `add`.
  template <typename Function>
  Operation& add(std::string operation, std::string description, std::vector<Parameter> parameters,
                 Function function) {
    std::vector<std::string_view> names;
    names.reserve(parameters.size());
    for (const Parameter& parameter : parameters) names.push_back(parameter.name);
    std::function typed(std::move(function));
    const bool nullable = gives_nullable(typed);
    std::vector<Parameter> all = lay_out(typed, std::move(parameters));
    Operation& added = operations.emplace_back(
        Operation{.name = std::move(operation),
                  .summary = std::move(description),
                  .parameters = std::move(all),
                  .bind = bind_arguments(std::move(names), std::move(typed))});
    if (nullable) added.fails_when = is_missing;
    return added;
  }
};

/// An object that is made on first use, so that a call pays only for its own component. Copies
/// share it.
template <typename T>
class Lazy {
 public:
  using Factory = std::function<std::unique_ptr<T>()>;

  Lazy() : Lazy([] { return std::make_unique<T>(); }) {}
  explicit Lazy(Factory make) : _state(std::make_shared<State>(State{std::move(make)})) {}

  T& operator*() const {
    if (!_state->object) _state->object = _state->make();
    return *_state->object;
  }
  T* operator->() const { return &**this; }

  /// For `Component::shut_down`: awaits `stop(object)` if the object was ever made.
  template <typename Stop>
  [[nodiscard]] std::function<Async<>()> when_made(Stop stop) const {
    return [state = _state, stop]() -> Async<> {
      if (state->object) co_await std::invoke(stop, *state->object);
    };
  }

  /// For `Component::hurry`: calls `act(object)` if the object was ever made.
  template <typename Act>
  [[nodiscard]] std::function<void()> if_made(Act act) const {
    return [state = _state, act] {
      if (state->object) std::invoke(act, *state->object);
    };
  }

 private:
  struct State {
    Factory make;
    std::unique_ptr<T> object;
  };
  std::shared_ptr<State> _state;
};

}  // namespace tavrel::host
