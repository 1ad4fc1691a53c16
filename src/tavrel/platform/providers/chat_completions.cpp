/*
 * Turns chat messages into one request for the chat-completions API and takes the text of the
 * first choice from the reply. `Api` sees to sending, retries and statuses; here the reply's shape
 * is checked level by level, and `reject_reply`, which does not return, ends the call at the first
 * level that is wrong.
 */
#include "tavrel/platform/providers/chat_completions.h"

#include "tavrel/base/environment.h"

namespace tavrel::providers {
namespace {

constexpr const char* DEFAULT_BASE_URL = "https://api.openai.com/v1";

Json request_body(const ChatRequest& request) {
  Json messages = Json::array();
  for (const auto& [role, content] : request.messages) {
    messages.push_back({{"role", role}, {"content", content}});
  }
  return {{"model", request.model},
          {"messages", std::move(messages)},
          {"max_tokens", request.max_tokens}};
}

}  // namespace

ChatCompletionsClient ChatCompletionsClient::from_environment() {
  const auto key = environment_variable("OPENAI_API_KEY");
  if (!key) throw ApiError("No API key: set OPENAI_API_KEY");
  // The timeout and the retries keep the defaults of `ApiSettings`.
  return ChatCompletionsClient(
      {.api_key = *key,
       .base_url = environment_variable("OPENAI_BASE_URL").value_or(DEFAULT_BASE_URL)});
}

Async<std::string> ChatCompletionsClient::complete(ChatRequest request) const {
  const Json reply = co_await _api.post(
      "/chat/completions", {{"authorization", "Bearer " + _api.key()}}, request_body(request));

  const Json& choices = member(reply, "choices");
  // This must come before `front`, which is undefined for an empty array.
  if (!choices.is_array() || choices.empty()) _api.reject_reply("it has no choices");
  const Json& message = member(choices.front(), "message");
  if (!message.is_object()) _api.reject_reply("its first choice has no message");
  const Json& content = member(message, "content");
  // A null content is an empty answer, not a malformed reply.
  if (content.is_null()) co_return "";
  if (!content.is_string()) _api.reject_reply("its content is not a text");
  co_return content.get<std::string>();
}

}  // namespace tavrel::providers
