#include "tavrel/connectors/pellory.h"

namespace tavrel::connectors {
namespace {

constexpr ChatService TELEGRAM{
    .log = Logger("tavrel.connectors.pellory"),
    .bridge_name = "Pellory",
    .name = "Telegram",
    .key = "telegram",
    .icon = "📱",
    .started_message = "Telegram polling started",
    .address_key = "chat_id",
    .sender_key = "from_name",
    .display_name_key = "from_name",
    .parse_mode = "",
    .send_picture = &assistant::ChatConnector::send_photo,
};

}  // namespace

Pellory::Pellory(const assistant::GatewayState& gateway) : ChatBridge(TELEGRAM, gateway) {}

Pellory& get_pellory() {
  static Pellory bridge;
  return bridge;
}

}  // namespace tavrel::connectors
