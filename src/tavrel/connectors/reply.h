/// The wording of the one reply that a chat message gets.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavrel/base/json.h"

namespace tavrel::connectors {

/// The text form of the member `key`, even of a null one; `fallback` when there is no such member.
std::string text_of(const Json& record, std::string_view key, std::string_view fallback);

/// The line that reports a tool call; nothing for the agent's own bookkeeping.
std::optional<std::string> describe_action(const Json& tool_call);

/// Collects what the agent said and did.
class Reply {
 public:
  void add_text(std::string text) { _texts.push_back(std::move(text)); }
  void add_action(std::string line) { _actions.push_back(std::move(line)); }
  void note_screenshot() { _screenshot_sent = true; }

  /// The texts, or a stock answer when they are blank, and then the first few actions.
  [[nodiscard]] std::string compose() const;

 private:
  std::vector<std::string> _texts;
  std::vector<std::string> _actions;
  bool _screenshot_sent = false;
};

}  // namespace tavrel::connectors
