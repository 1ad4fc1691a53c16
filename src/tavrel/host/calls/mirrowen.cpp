#include "tavrel/core/mirrowen/mirrowen.h"

#include "tavrel/host/agent.h"
#include "tavrel/host/components.h"

namespace tavrel::host {
namespace {

using mirrowen::HalveryEvent;
using mirrowen::Mirrowen;

Async<HalveryEvent> run_task(std::string user_message, EventSink events) {
  Mirrowen loop(require_api_key(), Mirrowen::DEFAULT_MODEL, shared_desktop());
  loop.on_event([&](const HalveryEvent& event) -> Async<> {
    events("mirrowen", event.to_dict());
    co_return;
  });
  co_return co_await loop.run_task(std::move(user_message));
}

}  // namespace

Component mirrowen_calls(const EventSink& events) {
  Component calls{.name = "mirrowen", .summary = "Lets a model operate this computer."};
  calls
      .add("run_task", "Runs a task given in words, with the key in ANTHROPIC_API_KEY.",
           {"user_message"},
           [=](std::string user_message) { return run_task(std::move(user_message), events); })
      .fails_when = [](const Json& last_event) { return last_event["type"] != "done"; };
  return calls;
}

}  // namespace tavrel::host
