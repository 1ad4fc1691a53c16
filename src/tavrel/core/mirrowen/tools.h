/// The three tools that the model is offered. Their input is the model's own, so whatever is wrong
/// with it comes back as an error result for the model to read.
#pragma once

#include <string>

#include "tavrel/core/mirrowen/executor.h"
#include "tavrel/platform/process/runner.h"

namespace tavrel::mirrowen {

/// The `tools` of a request: computer, shell, editor.
Async<Json> tool_definitions(Executor& executor);

/// Hands the object `input` to the tool called `name`.
Async<ActionResult> execute_tool(std::string name, Json input, Executor& executor,
                                 ProcessRunner& runner);

/// Runs `command` in the home directory, or in the host's own if it begins with "cd ". After 30
/// seconds it is killed, with all that it started.
Async<ActionResult> execute_bash(Json input, ProcessRunner& runner);

/// Views, creates or edits the UTF-8 file at `path`. The model sees and writes lines that end in
/// line feeds; an edit keeps the line ends of the lines it leaves alone, and gives those it writes
/// the end of the file's first line. A failure leaves the file as it was. Pipes, sockets and
/// devices are refused.
ActionResult execute_text_editor(const Json& input);

}  // namespace tavrel::mirrowen
