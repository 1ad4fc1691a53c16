/*
 * Posts a request to the Messages API and turns the `content` of the JSON reply into
 * `ContentBlock`s. Field tables, chosen by a block's type, drive both directions: `from_dict`
 * reads through them and `to_dict` writes through the same ones, so a block goes back to the
 * service with the members that were kept from it.
 */
#include "tavrel/platform/providers/messages.h"

#include "tavrel/base/environment.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/fields.h"
#include "tavrel/base/text.h"

namespace tavrel::providers {
namespace {

constexpr const char* DEFAULT_BASE_URL = "https://api.anthropic.com";
constexpr const char* API_VERSION = "2023-06-01";

constexpr auto TYPE = field("type", &ContentBlock::type).required();
constexpr RecordRules BLOCK{.name = "block"};
constexpr RecordFields TEXT_FIELDS{BLOCK, TYPE, field("text", &ContentBlock::text).required()};
constexpr RecordFields TOOL_USE_FIELDS{
    BLOCK,
    TYPE,
    field("id", &ContentBlock::id).required(),
    field("name", &ContentBlock::name).required(),
    object_field("input", &ContentBlock::input).required(),
};
constexpr RecordFields OTHER_FIELDS{BLOCK, TYPE};

/// Gives `visit` the table of `block`'s type.
template <typename Visit>
auto with_fields(const ContentBlock& block, Visit visit) {
  // The tables differ in type, so `visit` has to be generic and must return the same type for each
  // of them.
  if (block.is_text()) return visit(TEXT_FIELDS);
  if (block.is_tool_use()) return visit(TOOL_USE_FIELDS);
  return visit(OTHER_FIELDS);
}

}  // namespace

Json ContentBlock::to_dict() const {
  return with_fields(*this, [&](const auto& fields) { return fields.write(*this); });
}

ContentBlock ContentBlock::from_dict(const Json& dict, std::string_view path) {
  // The type has to be known before its table can be chosen, hence two passes. For `{"type":
  // "text", "text": "Hi"}` the first sets only `type`, which selects `TEXT_FIELDS`, and the second
  // fills in `text`.
  ContentBlock block = OTHER_FIELDS.read_stored(dict, path);
  with_fields(block, [&](const auto& fields) { fields.read_stored(dict, block, path); });
  return block;
}

MessagesClient::MessagesClient(std::string api_key, Clock& clock)
    : _api({.api_key = std::move(api_key),
            .base_url = environment_variable("ANTHROPIC_BASE_URL").value_or(DEFAULT_BASE_URL)},
           clock) {}

Async<std::vector<ContentBlock>> MessagesClient::create(MessagesRequest request) const {
  HttpHeaders headers{{"x-api-key", _api.key()}, {"anthropic-version", API_VERSION}};
  // With no flags the header is left out altogether; flags `a` and `b` give `a,b`.
  if (!request.betas.empty()) headers["anthropic-beta"] = join(request.betas, ",");
  Json body = {
      {"model", request.model}, {"max_tokens", request.max_tokens}, {"system", request.system}};
  body["tools"] = std::move(request.tools);
  body["messages"] = std::move(request.messages);

  const Json reply = co_await _api.post("/v1/messages", std::move(headers), body);
  try {
    // Only errors in the reply's shape are caught here. Those of the post itself pass straight to
    // the caller, as it stands before the `try`.
    co_return read_as<std::vector<ContentBlock>>(member(reply, "content"), "content");
  } catch (const TypeError& error) {
    _api.reject_reply(error_text(error));
  }
}

}  // namespace tavrel::providers
