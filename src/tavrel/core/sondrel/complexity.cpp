#include "tavrel/core/sondrel/complexity.h"

#include <array>

#include "tavrel/base/regex.h"
#include "tavrel/base/text.h"
#include "tavrel/base/unicode.h"

namespace tavrel::sondrel {
namespace {

constexpr std::array COMPLEX_PATTERNS{
    R"(\b(architect|design system|refactor|multi.?step|comprehensive|in.?depth)\b)",
    R"(\b(analyze|research|investigate|strategy|optimization|trade.?off)\b)",
    R"(\b(blog.?post|article|essay|paper|thesis|dissertation)\b)",
    R"(\b(daily|weekly|schedule|cron|automat)\b)",
    R"(\b(simultaneously|parallel|worker)\b)",
    R"(\b(financial|market|stock|crypto|investment)\b)",
    R"(\b(\d{3,}\s*word)\b)",
};

/// The words of a phrase stand in this order on one line, with anything between them.
constexpr std::array COMPLEX_PHRASES{
    "debug complex",      "plan project", "write report",      "compare and contrast",
    "create application", "build system", "implement feature", "deep analysis",
    "every day",          "while also",
};

constexpr std::array SIMPLE_PATTERNS{
    R"(\b(hello|hi|hey|thanks|thank you|ok|okay|yes|no|sure)\b)",
    R"(\b(what time|what day|what date|weather)\b)",
    R"(\b(summarize this|tldr|quick question|simple)\b)",
    R"(\b(translate|convert|format|rename|list)\b)",
    R"(\b(open|close|click|scroll|navigate to)\b)",
    R"(\b(fetch|get|check|look up|find)\b)",
};

/// Each word of a phrase is taken where it first occurs, and no later place is tried: on a long
/// line, trying them all would run into the matcher's limits.
Regex complex_words() {
  std::string pattern = join(COMPLEX_PATTERNS, "|");
  for (const std::string_view phrase : COMPLEX_PHRASES) {
    pattern += R"(|^(?>.*?\b)" + replace_all(phrase, " ", ")(?>.*?") + R"(\b))";
  }
  return Regex(pattern, {.multiline = true});
}

}  // namespace

Complexity classify_complexity(std::string_view prompt, int tool_count) {
  static const Regex COMPLEX_WORDS = complex_words();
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
