/// The agent that stands in for the assistant's own: one `Mirrowen` task per prompt.
#pragma once

#include <memory>
#include <string>

#include "tavrel/platform/assistant/agent.h"

namespace tavrel::mirrowen {
class Executor;
}

namespace tavrel::host {

/// The key in `ANTHROPIC_API_KEY`. Without one it throws an error that says so.
std::string require_api_key();

/// The one desktop, at which all of the program's tasks take turns.
std::shared_ptr<mirrowen::Executor> shared_desktop();

/// Null without a key. Any number of prompts may be in flight.
std::shared_ptr<assistant::Agent> make_agent();

/// Has the agent work on `prompt` for a job or a worker, and returns its closing words.
///
/// Throws when there is no agent or its task ends in an error, so that neither can pass for
/// success. `on_event`, if given, is awaited for each event. Cancelling the call, as `with_timeout`
/// does, stops the request or command in flight.
Async<std::string> run_prompt(std::string prompt, assistant::AgentEventHandler on_event = {});

}  // namespace tavrel::host
