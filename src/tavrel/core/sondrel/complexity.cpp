#include "tavrel/core/sondrel/complexity.h"

#include <array>

#include "tavrel/base/regex.h"
#include "tavrel/base/text.h"
#include "tavrel/base/unicode.h"

namespace tavrel::sondrel {
namespace {

constexpr std::array COMPLEX_PATTERNS{
    R"(\b(architect|design system|refactor|multi.?step|comprehensive|in.?depth)\b)",
    R"(\b(analyze|debug.*complex|plan.*project|write.*report)\b)",
    R"(\b(research|compare.*and.*contrast|investigate)\b)",
    R"(\b(create.*application|build.*system|implement.*feature)\b)",
    R"(\b(strategy|optimization|trade.?off|deep.*analysis)\b)",
    R"(\b(blog.?post|article|essay|paper|thesis|dissertation)\b)",
    R"(\b(every.*day|daily|weekly|schedule|cron|automat)\b)",
    R"(\b(while.*also|simultaneously|parallel|worker)\b)",
    R"(\b(financial|market|stock|crypto|investment)\b)",
    R"(\b(\d{3,}\s*word)\b)",
};

constexpr std::array SIMPLE_PATTERNS{
    R"(\b(hello|hi|hey|thanks|thank you|ok|okay|yes|no|sure)\b)",
    R"(\b(what time|what day|what date|weather)\b)",
    R"(\b(summarize this|tldr|quick question|simple)\b)",
    R"(\b(translate|convert|format|rename|list)\b)",
    R"(\b(open|close|click|scroll|navigate to)\b)",
    R"(\b(fetch|get|check|look up|find)\b)",
};

}  // namespace

std::string_view to_text(Complexity complexity) {
  constexpr std::array TEXTS{"simple", "moderate", "complex"};
  return TEXTS.at(static_cast<std::size_t>(complexity));
}

Complexity classify_complexity(std::string_view prompt, int tool_count) {
  static const Regex COMPLEX_WORDS(join(COMPLEX_PATTERNS, "|"));
  static const Regex SIMPLE_WORDS(join(SIMPLE_PATTERNS, "|"));

  const std::string lowered = to_lower(decode_lossy(std::string(prompt)));
  const std::string_view text = trim(lowered);
  if (char_count(text) < 20) return Complexity::SIMPLE;
  if (COMPLEX_WORDS.found_in(text)) return Complexity::COMPLEX;
  if (SIMPLE_WORDS.found_in(text)) return Complexity::SIMPLE;

  const std::size_t word_count = split_words(text).size();
  if (word_count > 60 || tool_count > 4) return Complexity::COMPLEX;
  return word_count <= 14 && tool_count <= 1 ? Complexity::SIMPLE : Complexity::MODERATE;
}

}  // namespace tavrel::sondrel
