#include "tavrel/connectors/reply.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "tavrel/base/text.h"

namespace tavrel::connectors {
namespace {

constexpr std::size_t MAX_ACTIONS_SHOWN = 8;

}  // namespace

std::string text_of(const Json& record, std::string_view key, std::string_view fallback) {
  return record.contains(key) ? value_text(member(record, key)) : std::string(fallback);
}

std::optional<std::string> describe_action(const Json& tool_call) {
  const std::string tool = text_of(tool_call, "tool", "");
  if (tool == "plan" || tool == "memory") return std::nullopt;
  const Json& operation = member(member(tool_call, "arguments"), "operation");
  return "🔧 " + tool + (is_truthy(operation) ? "." + value_text(operation) : "");
}

std::string Reply::compose() const {
  std::string reply(trim(join(_texts, "\n")));
  if (reply.empty()) {
    reply = !_actions.empty() || _screenshot_sent
                ? "✅ Done!"
                : "I received your message but had no response to give. Could you try rephrasing?";
  }
  if (_actions.empty()) return reply;

  const std::size_t shown = std::min(_actions.size(), MAX_ACTIONS_SHOWN);
  reply += "\n\n📋 Actions:\n" + join(std::span(_actions).first(shown), "\n");
  if (shown < _actions.size()) reply += fmt::format("\n... and {} more", _actions.size() - shown);
  return reply;
}

}  // namespace tavrel::connectors
