/// The serving loop that all worker programs share: one JSON command per line in, one reply out.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "tavrel/base/arguments.h"
#include "tavrel/base/fields.h"
#include "tavrel/base/json.h"

namespace tavrel::workers {

/// One entry of a worker program's table, which the loop dispatches on and describes.
struct Action {
  std::string_view name;
  /// Each member of a command that the action reads, in order, with its `name`, its `kind` in
  /// words and its `default`, which a missing member stands for.
  Json parameters;
  /// The parameters as the rule for a command's other members sees them.
  std::vector<KnownKey> keys;
  /// Gives the reply to a command that holds no member but `action` and the parameters. What it
  /// throws becomes a failure reply.
  std::function<Json(const Json& command)> run;
};

/// The action `name`, whose parameters are the fields of the struct of options `Options`: `run`
/// gets them as the command gives them, a member that is there, null included, as given, and a
/// missing one at its default. A member of the wrong kind is refused before `run` is called.
template <OptionsStruct Options, typename Run>
Action action(std::string_view name, Run run) {
  return {.name = name,
          .parameters = Options::fields().describe(),
          .keys = Options::fields().known(),
          .run = [run = std::move(run)](const Json& command) -> Json {
            return run(Options::fields().read_values(command));
          }};
}

/// Answers an action that the table lacks, in place of `unknown_action`.
using UnknownHandler = std::function<Json(std::string_view action, const Arguments& command)>;

/// The reply `{"success": true, "result": <result>}`.
Json reply_with(Json result);

/// The reply to an action that a program's table `actions` lacks, with the nearest name or, where
/// none is near, every name.
Json unknown_action(std::string_view action, const std::vector<Action>& actions);

/// The longest start of `text` whose JSON form takes at most `room` bytes of a reply line. It ends
/// at a line end where one fits.
std::string_view start_that_fits(std::string_view text, std::size_t room);

/// A text inside a result that may be cut to let the reply fit. Its cut is told by the member
/// `<key>_cut` of `record`, which becomes true; several texts may share one.
struct Cuttable {
  Json* text;
  Json* record;
  std::string_view key;
};

/// Keeps the reply of `result` within `WORKER_REPLY_LIMIT` by cutting the longest of `texts` to
/// their heads. They share the room: each keeps up to one common length, and a text shorter than
/// that stays whole and leaves what it does not need to the others. A result that fits is left as
/// it is, and so is one that would not fit with every text empty.
///
/// For the answers that asking for less cannot shorten: an action that has changed something, and
/// so must not be asked for again, or a single line longer than the reply.
void share_room(Json& result, std::span<const Cuttable> texts);

/// `share_room` for the texts `keys`, which `result` must hold, each marked in `result` itself.
void fit_result(Json& result, std::initializer_list<std::string_view> keys);

/// `actions` with each `run` giving a result, which becomes the `result` of a success reply.
std::vector<Action> replying_with_results(std::vector<Action> actions);

/// The table as JSON: for each action its `name` and its `parameters`, each with its `name`,
/// `kind` and `default`.
Json describe(const std::vector<Action>& actions);

/// Serves standard input until `quit` or its end, and returns the program's exit status.
///
/// The action `describe` is answered with `describe(actions)`. A command with a member that names
/// none of its action's parameters and is a slip, by the rule of `refuse_slips`, is refused before
/// anything is done, and the reply names the member and the parameters; any other is passed over.
/// Nothing that an action reads or prints can reach the channel. A failure's error is cut to keep
/// the reply within `WORKER_REPLY_LIMIT`; a success that changed something must keep within it by
/// itself, for a reply too long to be read would make its caller try again. SIGTERM and SIGHUP end
/// the program, once what it had half built is taken away (see `end_on_stop_signals`).
int serve(const std::vector<Action>& actions, const UnknownHandler& on_unknown = {});

}  // namespace tavrel::workers
