#include "tavrel/host/agent.h"

#include <stdexcept>
#include <vector>

#include "tavrel/base/environment.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/text.h"
#include "tavrel/core/mirrowen/mirrowen.h"

namespace tavrel::host {
namespace {

using assistant::AgentEvent;
using assistant::AgentEventHandler;
using mirrowen::HalveryEvent;
using mirrowen::Mirrowen;

constexpr const char* KEY_VARIABLE = "ANTHROPIC_API_KEY";

/// The computer's action or the editor's command is the `operation`. A shell command line is not
/// one, and so stays out of the chat's list of actions.
AgentEvent tool_call(const Json& data) {
  Json arguments = data["input"];
  const Json operation = member(arguments, data["tool"] == "computer" ? "action" : "command");
  if (data["tool"] != "bash" && operation.is_string()) arguments["operation"] = operation;
  return {"tool_call", {{"id", data["id"]}, {"tool", data["tool"]}, {"arguments", arguments}}};
}

AgentEvent screenshot(const Json& data) {
  return {"tool_result",
          {{"id", data["id"]},
           {"tool", data["tool"]},
           {"screenshot", true},
           {"image_base64", data["result"]["base64"]}}};
}

AgentEvent to_agent_event(const HalveryEvent& event) {
  if (event.type == "tool_call") return tool_call(event.data);
  if (member(member(event.data, "result"), "type") == "image") return screenshot(event.data);
  return {event.type, event.data};
}

class ComputerAgent final : public assistant::Agent {
 public:
  explicit ComputerAgent(std::string api_key) : _api_key(std::move(api_key)) {}

  Async<> process_message(std::string text, AgentEventHandler on_event) override {
    Mirrowen loop(_api_key, Mirrowen::DEFAULT_MODEL, shared_desktop());
    co_await loop.run_task(std::move(text), [&](const HalveryEvent& event) {
      return on_event(to_agent_event(event));
    });
  }

 private:
  std::string _api_key;
};

}  // namespace

std::string require_api_key() {
  if (auto key = environment_variable(KEY_VARIABLE)) return *key;
  throw std::runtime_error(std::string("No API key: set ") + KEY_VARIABLE);
}

std::shared_ptr<mirrowen::Executor> shared_desktop() {
  static const auto DESKTOP = std::make_shared<mirrowen::DesktopExecutor>();
  return DESKTOP;
}

std::shared_ptr<assistant::Agent> make_agent() {
  const auto key = environment_variable(KEY_VARIABLE);
  return key ? std::make_shared<ComputerAgent>(*key) : nullptr;
}

Async<std::string> run_prompt(std::string prompt, AgentEventHandler on_event) {
  std::vector<std::string> closing_words;
  const AgentEventHandler listen = [&](AgentEvent event) -> Async<> {
    if (on_event) co_await on_event(event);
    if (event.type == "iteration") closing_words.clear();
    if (event.type == "text") closing_words.push_back(event.data["content"]);
    if (event.type == "error") {
      throw WithWholeText<std::runtime_error>(value_text(event.data["message"]));
    }
  };

  ComputerAgent agent(require_api_key());
  co_await agent.process_message(std::move(prompt), listen);
  co_return join(closing_words, "\n");
}

}  // namespace tavrel::host
