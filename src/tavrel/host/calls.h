/// The table of calls that the `tavrel` program offers, and how a C++ function gets into it:
///
///     Component calls{.name = "corvath", .summary = "Runs tasks in worker processes."};
///     const Lazy<Corvath> corvath;
///     calls.add("get_result", "Gives a stored result.", {"task_id"},
///               [=](const std::string& task_id) { return corvath->get_result(task_id); });
///     calls.shut_down = corvath.when_made(&Corvath::cleanup);
///     calls.hurry = corvath.if_made(&Corvath::hurry);
///
/// A component whose calls start work that goes on after their answers, such as a chat message's
/// reply, also says how to let that work end, in `settle`.
///
/// A lone argument is required. An argument that may be left out is a field of a struct of
/// options, whose member initialisers are its defaults, and which takes its arguments by itself:
///
///     calls.add("click_color", "Clicks a colour.", {"hex_color"},
///               [=](std::string color, ClickColorOptions options) { ... });
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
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
/// with its `name`, `kind`, `default` or the words for a `made` one, and an optional `note`; one
/// with neither default is "name (kind), required".
std::string parameter_text(const Json& described);

/// Each action of `described`, a table of `{name, parameters}` with each parameter as
/// `parameter_text` takes it, on a line of its own after `indent`: "name: parameter, ...", or
/// "name: no parameters".
std::string actions_help(const Json& described, std::string_view indent);

/// What the help says of a key that names no field of a record or parameter of an action.
inline constexpr std::string_view OTHER_KEYS_HELP =
    "A key that names none is refused only as a slip: when it is near one that was not given or\n"
    "begins it, or when a required one or the main one is missing (the content of a write or an\n"
    "append, the regex of a grep, the prompt of an agent worker's task, the schedule,\n"
    "interval_seconds or next_run of a job of that type). Any other is passed over.";

/// `intro`, then each of the `described` fields of a record on a line of its own.
std::string record_help(std::string_view intro, const Json& described);

struct Operation {
  std::string name;
  std::string summary;
  /// Each argument as a record's table describes its fields: its `name`, and its `default` where
  /// it may be left out.
  Json parameters = Json::array();
  /// Reads the arguments, throwing `TypeError` at once for a wrong one, and gives the call itself.
  /// A `TypeError` that the call throws as it runs is wrong usage too, such as an argument taken
  /// as any value whose kind the component judges.
  std::function<Async<Json>(const Json& arguments)> bind;

  /// Whether a result reports a failure, which sets the exit status.
  std::function<bool(const Json& result)> fails_when = is_failure_record;
  /// Whether arguments beyond `parameters` are let in. A last function parameter of type
  /// `AllArguments` sees them.
  bool takes_any_arguments = false;
  /// Whether, as a single call, it leaves the program running until it is interrupted.
  bool keeps_running = false;

  /// Like `bind`, after refusing unknown arguments.
  [[nodiscard]] Async<Json> prepare(Json arguments) const;
};

struct Component {
  std::string name;
  std::string summary;
  std::vector<Operation> operations;
  /// Awaited once at the end of a batch's input, before any `shut_down`: lets the work in hand
  /// that the calls started and that goes on after their answers end, and stops at once what only
  /// waits for new work. Gives whether all the work that the calls started has succeeded. A signal
  /// or the going of the output's reader cancels it.
  std::function<Async<bool>()> settle;
  /// Awaited once before the program ends.
  std::function<Async<>()> shut_down;
  /// Called when the program is to end before its calls have, on a signal or when the reader of
  /// the answers has gone: what the component stops from then on, or is stopping, it stops at
  /// once, without the grace that it would otherwise give.
  std::function<void()> hurry;
  /// What the help adds after the operations, if anything.
  std::function<std::string()> more_help;

  /// Adds `function`, whose lone parameters are read by `read_as` from the arguments `names`, one
  /// each in order, and whose struct of options takes its own arguments. Its result, awaited if
  /// need be, goes through `to_result`. When that result is a pointer or an optional, null is a
  /// failure. Throws `std::logic_error` when the names and the lone parameters differ in number.
  /// The reference is good until the next `add`.
  template <typename Function>
  Operation& add(std::string operation, std::string description,
                 std::vector<std::string_view> names, Function function) {
    std::function typed(std::move(function));
    if (names.size() != lone_arguments(typed)) {
      throw std::logic_error(name + "." + operation + " names " + std::to_string(names.size()) +
                             " arguments for " + std::to_string(lone_arguments(typed)) +
                             " lone parameters");
    }
    const bool nullable = gives_nullable(typed);
    Json parameters = lay_out(typed, names);
    Operation& added = operations.emplace_back(
        Operation{.name = std::move(operation),
                  .summary = std::move(description),
                  .parameters = std::move(parameters),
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

  /// For `Component::settle`: gives what `settle(object)` gives if the object was ever made, and
  /// true if not, since then no work was started.
  template <typename Settle>
  [[nodiscard]] std::function<Async<bool>()> settled_by(Settle settle) const {
    return [state = _state, settle]() -> Async<bool> {
      if (!state->object) co_return true;
      co_return co_await std::invoke(settle, *state->object);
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
