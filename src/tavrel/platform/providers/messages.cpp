#include "tavrel/platform/providers/messages.h"

#include "tavrel/base/arguments.h"
#include "tavrel/base/environment.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/text.h"

namespace tavrel::providers {
namespace {

constexpr const char* DEFAULT_BASE_URL = "https://api.anthropic.com";
constexpr const char* API_VERSION = "2023-06-01";

}  // namespace

Json ContentBlock::to_dict() const {
  if (is_text()) return {{"type", type}, {"text", text}};
  if (is_tool_use()) return {{"type", type}, {"id", id}, {"name", name}, {"input", input}};
  return {{"type", type}};
}

ContentBlock ContentBlock::from_dict(const Json& dict) {
  const Arguments members(dict);
  ContentBlock block{.type = members.get<std::string>("type")};
  if (block.is_text()) block.text = members.get<std::string>("text");
  if (block.is_tool_use()) {
    block.id = members.get<std::string>("id");
    block.name = members.get<std::string>("name");
    block.input = require_object(member(dict, "input"), "input");
  }
  return block;
}

MessagesClient::MessagesClient(std::string api_key, Clock& clock)
    : _api({.api_key = std::move(api_key),
            .base_url = environment_variable("ANTHROPIC_BASE_URL").value_or(DEFAULT_BASE_URL)},
           clock) {}

Async<std::vector<ContentBlock>> MessagesClient::create(MessagesRequest request) const {
  HttpHeaders headers{{"x-api-key", _api.key()}, {"anthropic-version", API_VERSION}};
  if (!request.betas.empty()) headers["anthropic-beta"] = join(request.betas, ",");
  Json body = {
      {"model", request.model}, {"max_tokens", request.max_tokens}, {"system", request.system}};
  body["tools"] = std::move(request.tools);
  body["messages"] = std::move(request.messages);

  const Json reply = co_await _api.post("/v1/messages", std::move(headers), body);
  try {
    co_return read_as<std::vector<ContentBlock>>(member(reply, "content"), "content");
  } catch (const TypeError& error) {
    _api.reject_reply(error_text(error));
  }
}

}  // namespace tavrel::providers
