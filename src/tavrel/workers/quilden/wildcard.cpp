/*
 * Matches names and paths by one algorithm. Both pattern classes parse their text into tokens
 * once, in the constructor, and later hand them to `covers`: `NamePattern` along with the
 * characters of a name, `PathPattern` along with the components of a path, which are in turn
 * tested by a `NamePattern`.
 */
#include "tavrel/workers/quilden/wildcard.h"

#include <algorithm>
#include <optional>

#include "tavrel/base/errors.h"
#include "tavrel/base/text.h"
#include "tavrel/base/unicode.h"

namespace tavrel::quilden {
namespace {

/// Whether `tokens` cover all of `items`. A token is a run of any items, or accepts a single one.
/// On a mismatch only the latest run needs to grow, so no pattern takes exponential time.
bool covers(const auto& tokens, const auto& items) {
  std::size_t token = 0;
  std::optional<std::size_t> after_run;
  std::size_t run_end = 0;
  for (std::size_t item = 0; item < items.size();) {
    if (token < tokens.size() && tokens[token].is_run) {
      after_run = ++token;
      run_end = item;
    } else if (token < tokens.size() && tokens[token].accepts(items[item])) {
      ++token;
      ++item;
    } else if (after_run) {
      // For `a*bc` and `abbc`, the run is empty at first and `c` fails on the second `b`; the run
      // then takes the first `b`, and matching resumes at the token `b`.
      token = *after_run;
      item = ++run_end;
    } else {
      return false;
    }
  }
  while (token < tokens.size() && tokens[token].is_run) ++token;
  return token == tokens.size();
}

}  // namespace

NamePattern::NamePattern(std::string_view pattern) {
  const std::u32string characters = to_code_points(pattern);
  for (std::u32string_view rest = characters; !rest.empty();) _tokens.push_back(_take_token(rest));
}

NamePattern::Token NamePattern::_take_token(std::u32string_view& pattern) {
  const char32_t first = pattern.front();
  pattern.remove_prefix(1);
  if (first == U'*') return {.is_run = true};
  // Negating an empty set of ranges accepts any character.
  if (first == U'?') return {.negated = true};

  const bool negated = pattern.starts_with(U'!');
  const std::size_t begin = negated ? 1 : 0;
  const std::size_t end = pattern.find(U']', begin + 1);  // A set's first member may be a `]`.
  if (first != U'[' || end == std::u32string_view::npos) return {.ranges = {{first, first}}};

  Token set{.negated = negated};
  for (std::size_t at = begin; at < end; ++at) {
    const char32_t low = pattern[at];
    // A `-` makes a range only between two members, so the one in `[a-]` stands for itself.
    if (at + 2 < end && pattern[at + 1] == U'-') at += 2;
    set.ranges.emplace_back(low, pattern[at]);
  }
  pattern.remove_prefix(end + 1);
  return set;
}

bool NamePattern::Token::accepts(char32_t character) const {
  return negated != std::ranges::any_of(ranges, [&](const auto& range) {
           return range.first <= character && character <= range.second;
         });
}

bool NamePattern::matches(std::string_view name) const {
  if (_tokens.size() == 1 && _tokens.front().is_run) return true;
  return covers(_tokens, to_code_points(name));
}

// The run put in front lets a pattern match at any depth: `b.txt` covers `a/b.txt` as well as
// `b.txt`.
PathPattern::PathPattern(std::string_view pattern)
    : _tokens{{.is_run = true, .name = NamePattern("")}},
      _wants_directory(pattern == "**" || pattern.ends_with("/**") || pattern.ends_with('/')) {
  if (pattern.starts_with('/')) {
    throw ValueError("The pattern must be relative: " + std::string(pattern));
  }
  // The empty component after a final slash is dropped, so `src/` gives the same tokens as `src`,
  // and only `_wants_directory` tells them apart.
  for (const std::string_view component : split(pattern, "/")) {
    if (component.empty() || component == ".") continue;
    _tokens.push_back({.is_run = component == "**", .name = NamePattern(component)});
  }
}

bool PathPattern::matches(std::string_view relative_path) const {
  return covers(_tokens, split(relative_path, "/"));
}

}  // namespace tavrel::quilden
