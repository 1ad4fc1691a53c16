/// A chat service made of the program's own input and output, for trying the chat bridges.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tavrel/platform/assistant/gateway.h"

namespace tavrel::host {

/// Is connector and user interface in one: whatever a bridge sends to either is printed. Its only
/// sender is whoever runs the program, and so is trusted.
class Console final : public assistant::ChatConnector, public assistant::UserInterface {
 public:
  using Printer = std::function<void(const Json&)>;

  /// `address_key` is the service's name for a chat's address.
  Console(std::string address_key, Printer print)
      : _address_key(std::move(address_key)), _print(std::move(print)) {}

  /// Hands a message to the bridge, without waiting for the reply. Throws unless started.
  Async<> receive(std::string text, Json metadata);

  [[nodiscard]] bool is_configured() const override { return true; }
  [[nodiscard]] assistant::ChatAddress default_address() const override { return "console"; }
  void set_message_handler(assistant::MessageHandler handler) override;
  Async<> start() override;
  Async<> stop() override;

  Async<> send_typing(assistant::ChatAddress address) override;
  Async<assistant::SendResult> send_message(std::string text, assistant::ChatAddress address,
                                            std::optional<std::string> parse_mode) override;
  Async<assistant::SendResult> send_file(fs::path path, std::string caption,
                                         assistant::ChatAddress address) override;
  Async<> broadcast(Json record) override;

 private:
  assistant::SendResult _deliver(Json record, assistant::ChatAddress address);

  std::string _address_key;
  Printer _print;
  assistant::MessageHandler _handler;
  bool _started = false;
  int _messages_sent = 0;
};

/// A gateway whose every connector is `console`, with the stand-in agent if there is a key.
assistant::GatewayState console_gateway(const std::shared_ptr<Console>& console);

}  // namespace tavrel::host
