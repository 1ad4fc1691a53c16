/// The serving loop that all worker programs share: one JSON command per line in, one reply out.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "tavrel/base/arguments.h"
#include "tavrel/base/json.h"

namespace tavrel::workers {

/// A program's dispatcher: gives the reply to any command but `quit`. `action` is the command's
/// action as text. What it throws becomes a failure reply.
using CommandHandler = std::function<Json(std::string_view action, const Arguments& command)>;

/// The reply `{"success": true, "result": <result>}`.
Json reply_with(Json result);

/// The reply to an action that a program's table lacks.
Json unknown_action(std::string_view action);

/// The longest start of `text` whose JSON form takes at most `room` bytes of a reply line. It ends
/// at a line end where one fits.
std::string_view start_that_fits(std::string_view text, std::size_t room);

/// For an action that has changed something, and so must not be asked for again: cuts the texts
/// `keys` of `result`, the first one first, until its reply keeps within `WORKER_REPLY_LIMIT`, and
/// marks each text that it cut with `<key>_cut` true.
void fit_result(Json& result, std::initializer_list<std::string_view> keys);

/// Serves standard input until `quit` or its end, and returns the program's exit status.
///
/// Nothing that `handle_command` reads or prints can reach the channel. A failure's error is cut
/// to keep the reply within `WORKER_REPLY_LIMIT`; a success that changed something must keep
/// within it by itself, for a reply too long to be read would make its caller try again.
int serve(const CommandHandler& handle_command);

}  // namespace tavrel::workers
