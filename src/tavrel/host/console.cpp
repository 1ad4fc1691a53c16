#include "tavrel/host/console.h"

#include <stdexcept>

#include "tavrel/host/agent.h"

namespace tavrel::host {
namespace {

using assistant::ChatAddress;
using assistant::ChatConnector;
using assistant::SendResult;

class OneConnector final : public assistant::ConnectorManager {
 public:
  explicit OneConnector(std::shared_ptr<ChatConnector> connector)
      : _connector(std::move(connector)) {}

  [[nodiscard]] std::shared_ptr<ChatConnector> get(std::string_view /*name*/) const override {
    return _connector;
  }

 private:
  std::shared_ptr<ChatConnector> _connector;
};

}  // namespace

Async<> Console::receive(std::string text, Json metadata) {
  if (!_started) throw std::runtime_error("The bridge is not running: start it first, in a batch");
  co_await _handler(std::move(text), std::move(metadata));
}

void Console::set_message_handler(assistant::MessageHandler handler) {
  _handler = std::move(handler);
}

Async<> Console::start() {
  _started = true;
  co_return;
}

Async<> Console::stop() {
  _started = false;
  co_return;
}

Async<> Console::send_typing(ChatAddress address) {
  _print({{"type", "typing"}, {_address_key, std::move(address)}});
  co_return;
}

Async<SendResult> Console::send_message(std::string text, ChatAddress address,
                                        std::optional<std::string> /*parse_mode*/) {
  co_return _deliver({{"type", "reply"}, {"text", std::move(text)}}, std::move(address));
}

Async<SendResult> Console::send_file(fs::path path, std::string caption, ChatAddress address) {
  co_return _deliver(
      {{"type", "file"}, {"caption", std::move(caption)}, {"size", fs::file_size(path)}},
      std::move(address));
}

Async<> Console::broadcast(Json record) {
  _print(record);
  co_return;
}

SendResult Console::_deliver(Json record, ChatAddress address) {
  record[_address_key] = std::move(address);
  _print(record);
  return {.success = true, .message_ids = Json::array({++_messages_sent})};
}

assistant::GatewayState console_gateway(const std::shared_ptr<Console>& console) {
  return {.connector_manager = std::make_shared<OneConnector>(console),
          .agent = make_agent(),
          .user_interface = console};
}

}  // namespace tavrel::host
