#include "tavrel/core/mirrowen/mirrowen.h"

#include <fmt/format.h>

#include <algorithm>

#include "tavrel/base/errors.h"
#include "tavrel/base/scope_exit.h"
#include "tavrel/base/text.h"
#include "tavrel/core/mirrowen/system_prompt.h"
#include "tavrel/core/mirrowen/tools.h"

namespace tavrel::mirrowen {
namespace {

using providers::ContentBlock;

constexpr int MAX_TOKENS = 4096;
constexpr const char* COMPUTER_USE_BETA = "computer-use-2025-01-24";
/// Anything shorter is a placeholder for a service that wants no key, and may be an everyday word.
constexpr std::size_t SHORTEST_SECRET = 8;

HalveryEvent notice(std::string type, std::string message) {
  return {std::move(type), {{"message", std::move(message)}}};
}

Json message(std::string_view role, Json content) {
  return {{"role", role}, {"content", std::move(content)}};
}

Json tool_result_block(const std::string& tool_use_id, const ActionResult& result) {
  Json block = {{"type", "tool_result"}, {"tool_use_id", tool_use_id}};
  if (result.type == ActionResult::Type::IMAGE) {
    const Json source = {
        {"type", "base64"}, {"media_type", ActionResult::MEDIA_TYPE}, {"data", result.content}};
    block["content"].push_back({{"type", "image"}, {"source", source}});
  } else {
    block["content"] = result.content;
  }
  if (result.type == ActionResult::Type::ERROR) block["is_error"] = true;
  return block;
}

void mask_key(Json& value, std::string_view key) {
  if (value.is_string()) value = replace_all(value.get_ref<const std::string&>(), key, "[key]");
  if (!value.is_structured()) return;
  for (Json& item : value) mask_key(item, key);
}

}  // namespace

Mirrowen::Mirrowen(std::string api_key, std::string model, std::shared_ptr<Executor> executor,
                   int max_iterations, ProcessRunner& runner, Clock& clock)
    : _api_key(std::move(api_key)),
      _model(std::move(model)),
      _executor(executor ? std::move(executor) : std::make_shared<DesktopExecutor>()),
      _max_iterations(max_iterations),
      _runner(&runner),
      _clock(&clock) {}

Async<Json> Mirrowen::get_tool_definitions() { return tool_definitions(*_executor); }

Async<HalveryEvent> Mirrowen::run_task(std::string user_message, EventHandler consumer) {
  _running = true;
  _iteration_count = 0;
  _consumer = std::move(consumer);
  const ScopeExit at_end([this] {
    _running = false;
    _consumer = nullptr;
  });

  co_await _emit(notice("thinking", "Starting task: " + user_message));
  HalveryEvent last = co_await _converse(std::move(user_message));
  _running = false;
  co_await _emit(last);
  co_return last;
}

Async<HalveryEvent> Mirrowen::_converse(std::string user_message) {
  _messages = Json::array({message("user", std::move(user_message))});
  const providers::MessagesClient client(_api_key, *_clock);
  const Json tools = co_await get_tool_definitions();

  while (_iteration_count < _max_iterations) {
    if (!_running) co_return notice("cancelled", "Task cancelled by user");
    ++_iteration_count;
    if (auto last = co_await _iterate(client, tools)) co_return std::move(*last);
  }
  co_return notice("error", fmt::format("Reached maximum iterations ({}). Task may be incomplete.",
                                        _max_iterations));
}

Async<std::optional<HalveryEvent>> Mirrowen::_iterate(const providers::MessagesClient& client,
                                                      const Json& tools) {
  co_await _emit({"iteration", {{"number", _iteration_count}, {"max", _max_iterations}}});

  Reply reply;
  try {
    reply = co_await client.create({.model = _model,
                                    .max_tokens = MAX_TOKENS,
                                    .system = SYSTEM_PROMPT,
                                    .tools = tools,
                                    .messages = _messages,
                                    .betas = {COMPUTER_USE_BETA}});
  } catch (const providers::ApiError& error) {
    co_return notice("error", fmt::format("API error: {}", error_text(error)));
  } catch (const std::exception& error) {
    co_return notice("error", fmt::format("Unexpected error: {}", error_text(error)));
  }

  for (const ContentBlock& block : reply) {
    if (block.is_text()) co_await _emit({"text", {{"content", block.text}}});
  }
  if (std::ranges::none_of(reply, &ContentBlock::is_tool_use)) {
    co_return HalveryEvent{"done",
                           {{"iterations", _iteration_count}, {"message", "Task completed"}}};
  }
  co_await _use_tools(reply);
  co_return std::nullopt;
}

Async<> Mirrowen::_use_tools(const Reply& reply) {
  Json blocks = Json::array();
  for (const ContentBlock& block : reply) blocks.push_back(block.to_dict());
  _messages.push_back(message("assistant", std::move(blocks)));

  Json results = Json::array();
  for (const ContentBlock& use : reply) {
    if (!use.is_tool_use()) continue;
    co_await _emit({"tool_call", {{"id", use.id}, {"tool", use.name}, {"input", use.input}}});
    const ActionResult result = co_await execute_tool(use.name, use.input, *_executor, *_runner);
    co_await _emit(
        {"tool_result", {{"id", use.id}, {"tool", use.name}, {"result", result.to_dict()}}});
    results.push_back(tool_result_block(use.id, result));
    co_await _clock->sleep(ACTION_DELAY);
  }
  _messages.push_back(message("user", std::move(results)));
}

Async<> Mirrowen::_emit(HalveryEvent event) {
  // Events are shown and logged, and a command such as `env` prints the key. The model is sent the
  // real text, or a file that it rewrites would lose its key.
  if (_api_key.size() >= SHORTEST_SECRET) mask_key(event.data, _api_key);
  // A copy, since a handler may register another.
  for (const EventHandler& handler : std::vector(_event_handlers)) co_await handler(event);
  if (_consumer) co_await _consumer(event);
}

}  // namespace tavrel::mirrowen
