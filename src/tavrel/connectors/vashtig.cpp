#include "tavrel/connectors/vashtig.h"

namespace tavrel::connectors {
namespace {

constexpr ChatService DISCORD{
    .log = Logger("tavrel.connectors.vashtig"),
    .bridge_name = "Vashtig",
    .name = "Discord",
    .key = "discord",
    .icon = "💬",
    .started_message = "Discord bot started",
    .address_key = "channel_id",
    .sender_key = "author_name",
    .display_name_key = "author_display_name",
    .parse_mode = std::nullopt,
    .send_picture = &assistant::ChatConnector::send_file,
};

}  // namespace

Vashtig::Vashtig(const assistant::GatewayState& gateway) : ChatBridge(DISCORD, gateway) {}

Vashtig& get_vashtig() {
  static Vashtig bridge;
  return bridge;
}

}  // namespace tavrel::connectors
