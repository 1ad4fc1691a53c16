#include "tavrel/connectors/responder.h"

#include <cctype>
#include <optional>

#include "tavrel/base/arguments.h"
#include "tavrel/base/async/flow.h"
#include "tavrel/base/base64.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/files.h"
#include "tavrel/base/text.h"

namespace tavrel::connectors {
namespace {

using assistant::AgentEvent;
using assistant::SendResult;

constexpr std::size_t LOGGED_TEXT_CHARS = 100;
constexpr std::size_t AGENT_ERROR_CHARS = 300;
constexpr std::size_t APOLOGY_ERROR_CHARS = 500;

/// Runs `body`, and returns the text of its ordinary error if it has one.
template <typename T>
Async<std::optional<std::string>> error_of(Async<T> body) {
  try {
    static_cast<void>(co_await std::move(body));
  } catch (const std::exception& error) {
    co_return error_text(error);
  }
  co_return std::nullopt;
}

/// Passes over ASCII characters that are no part of base64, but refuses a text that was cut short.
std::string decode_image(std::string text) {
  std::erase_if(text, [](unsigned char c) {
    return c < 0x80 && std::isalnum(c) == 0 && c != '+' && c != '/' && c != '=';
  });
  if (text.size() % 4 != 0) throw ValueError("Invalid base64: incorrect padding");
  return decode_base64(text);
}

}  // namespace

/// The state of the work on one message.
struct Responder::Turn {
  std::shared_ptr<assistant::ChatConnector> connector;
  assistant::ChatAddress address;
  Reply reply;
  bool failed = false;  ///< The agent's run failed or reported an error.
};

std::shared_ptr<assistant::ChatConnector> Responder::find_connector() const {
  if (!_gateway->connector_manager) return nullptr;
  try {
    auto connector = _gateway->connector_manager->get(_service->key);
    if (connector && connector->is_configured()) return connector;
  } catch (const std::exception& error) {
    _service->log.error("Failed to get {} connector: {}", _service->name, error.what());
  }
  return nullptr;
}

Async<bool> Responder::respond(const ChatMessage& message) const {
  std::optional<std::string> error;
  try {
    co_return co_await _handle_message(message);
  } catch (const std::exception& failure) {
    error = error_text(failure);
  }

  _service->log.error("Error processing {} message: {}", _service->name, *error);
  const std::string apology =
      "⚠️ Sorry, I encountered an error:\n" + first_chars(*error, APOLOGY_ERROR_CHARS);
  if (const auto unsent = co_await error_of(_send_reply(apology, message.metadata))) {
    _service->log.error("Failed to send {} reply: {}", _service->name, *unsent);
  }
  co_return false;
}

Async<bool> Responder::_handle_message(const ChatMessage& message) const {
  const Logger& log = _service->log;
  const auto agent = _gateway->agent;
  Turn turn{.connector = find_connector(),
            .address = member(message.metadata, _service->address_key)};
  if (!agent) {
    log.error("Agent not available for {} message processing", _service->name);
    // That reply is the answer there is to give: it tells how to give the bridge an agent.
    co_return co_await _send_reply(
        "⚠️ Tavrel agent is not initialized. Please check the web UI and ensure an API key is "
        "configured.",
        message.metadata);
  }
  if (!turn.connector) {
    log.error("{} connector not available", _service->name);
    co_return false;
  }

  co_await turn.connector->send_typing(turn.address);
  if (const auto error = co_await error_of(_announce(message))) {
    log.debug("Could not broadcast to WebSocket: {}", *error);
  }

  log.info("Sending message to agent for processing...");
  try {
    co_await agent->process_message(
        message.text, [&](AgentEvent event) { return _handle_event(std::move(event), turn); });
  } catch (const std::exception& error) {
    log.error("Agent processing failed for {} message\n{}", _service->name, error.what());
    turn.reply.add_text("⚠️ Processing error: " + first_chars(error_text(error), AGENT_ERROR_CHARS));
    turn.failed = true;
  }

  const std::string reply = turn.reply.compose();
  log.info("Sending reply to {} ({} chars)", _service->name, char_count(reply));
  const bool sent = co_await _send_reply(reply, message.metadata);
  co_return sent && !turn.failed;
}

Async<> Responder::_announce(const ChatMessage& message) const {
  const std::string sender = text_of(message.metadata, _service->display_name_key, "User");
  return _broadcast({{"type", fmt::format("{}_message", _service->key)},
                     {"content", fmt::format("{} **{}** ({}): {}", _service->icon, _service->name,
                                             sender, message.text)},
                     {"source", _service->key}});
}

Async<> Responder::_broadcast(Json record) const {
  const auto user_interface = _gateway->user_interface;
  if (!user_interface) throw std::runtime_error("There is no user interface");
  co_await user_interface->broadcast(std::move(record));
}

Async<> Responder::_handle_event(AgentEvent event, Turn& turn) const {
  co_await error_of(_broadcast(event.to_dict()));  // The chat does not depend on the mirror.

  const Logger& log = _service->log;
  const Json& data = event.data;
  if (event.type == "text") {
    if (!is_truthy(member(data, "content"))) co_return;
    const std::string content = value_text(data["content"]);
    turn.reply.add_text(content);
    log.debug("Agent text: {}", first_chars(content, LOGGED_TEXT_CHARS));
  } else if (event.type == "tool_call") {
    const auto action = describe_action(data);
    if (!action) co_return;
    turn.reply.add_action(*action);
    log.debug("Agent tool call: {}", *action);
    co_await turn.connector->send_typing(turn.address);
  } else if (event.type == "tool_result") {
    const Json& image = member(data, "image_base64");
    if (!is_truthy(member(data, "screenshot")) || !is_truthy(image)) co_return;
    if (co_await _send_screenshot(image, turn)) turn.reply.note_screenshot();
  } else if (event.type == "error") {
    const std::string error = text_of(data, "message", "Unknown error");
    turn.reply.add_text("⚠️ " + error);
    turn.failed = true;
    log.warning("Agent error event: {}", error);
  } else if (event.type == "done") {
    log.info("Agent processing complete");
  }
}

Async<bool> Responder::_send_screenshot(const Json& image_base64, const Turn& turn) const {
  const Logger& log = _service->log;
  try {
    const TempFile file(".png", decode_image(read_as<std::string>(image_base64, "image_base64")));
    const SendResult result = co_await std::invoke(_service->send_picture, turn.connector,
                                                   file.path(), "📸 Screenshot", turn.address);
    if (result.success) {
      log.info("Screenshot sent to {}", _service->name);
      co_return true;
    }
    log.warning("Failed to send screenshot to {}: {}", _service->name, value_text(result.message));
  } catch (const std::exception& error) {
    log.error("Failed to send screenshot to {}: {}", _service->name, error.what());
  }
  co_return false;
}

Async<bool> Responder::_send_reply(std::string text, const Json& metadata) const {
  const Logger& log = _service->log;
  const auto connector = find_connector();
  if (!connector) {
    log.error("Cannot send reply — {} connector not available", _service->name);
    co_return false;
  }
  assistant::ChatAddress address = member(metadata, _service->address_key);
  if (!is_truthy(address)) address = connector->default_address();
  if (!is_truthy(address)) {
    log.error("Cannot send reply — no {}", _service->address_key);
    co_return false;
  }

  const SendResult result = co_await connector->send_message(
      std::move(text), std::move(address), std::optional<std::string>(_service->parse_mode));
  if (result.success) {
    log.info("Reply sent to {} (msg_ids={})", _service->name, value_text(result.message_ids));
  } else {
    log.error("Failed to send {} reply: {}", _service->name, value_text(result.message));
  }
  co_return result.success;
}

}  // namespace tavrel::connectors
