#include "tavrel/workers/quilden/required_literals.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "tavrel/base/text.h"
#include "tavrel/base/unicode.h"

namespace tavrel::quilden {
namespace {

using Literals = std::vector<std::string>;

/// Syntax that changes how the text after it is read, or that lets a match end early.
constexpr auto RARE_SYNTAX =
    std::to_array<std::string_view>({"\\Q", "\\E", "\\c", "(*", "(?#", "(?C", "[:"});

/// The escapes that are complete after one letter.
constexpr std::string_view SHORT_ESCAPES = "AbBdDefGhHKnrRsStvVwWXzZ";

bool sets_option(std::string_view regex, char option) {
  const auto pieces = split(regex, "(?");
  return std::any_of(pieces.begin() + 1, pieces.end(), [&](std::string_view piece) {
    const auto is_option = [](unsigned char c) {
      return std::isalpha(c) != 0 || c == '-' || c == '^';
    };
    return std::string_view(piece.begin(), std::ranges::find_if_not(piece, is_option))
               .find(option) != std::string_view::npos;
  });
}

/// A choice of literals rules out as much as its shortest does.
std::size_t strength(const Literals& literals) {
  return literals.empty() ? 0 : std::ranges::min_element(literals, {}, &std::string::size)->size();
}

class Parser {
 public:
  explicit Parser(std::string_view regex) : _rest(regex), _ignores_case(sets_option(regex, 'i')) {}

  Literals parse() {
    Literals literals = _alternatives();
    return _lost ? Literals() : literals;
  }

 private:
  /// One character, a group with the literals that it needs, or neither.
  struct Atom {
    std::string_view character;
    Literals group;
  };

  Literals _alternatives() {
    Literals all;
    bool each_has_some = true;
    for (bool more = true; more; more = _take("|")) {
      const Literals branch = _sequence();
      each_has_some = each_has_some && !branch.empty();
      all.insert(all.end(), branch.begin(), branch.end());
    }
    return each_has_some ? all : Literals();
  }

  Literals _sequence() {
    Literals best;
    const auto offer = [&](Literals literals) {
      if (strength(literals) > strength(best)) best = std::move(literals);
    };
    std::string run;
    while (!_rest.empty() && !_rest.starts_with('|') && !_rest.starts_with(')')) {
      Atom atom = _atom();
      const std::string_view quantifier = _quantifier();
      if (quantifier.empty() || quantifier == "+") {
        run += atom.character;
        offer(std::move(atom.group));
      }
      if (atom.character.empty() || !quantifier.empty()) offer({std::exchange(run, {})});
    }
    offer({run});
    return best;
  }

  Atom _atom() {
    if (_take("(")) return {.group = _group()};
    if (_take("[")) {
      _skip_set();
      return {};
    }
    const bool escaped = _take("\\");
    const std::string_view character = _character();
    if (escaped && std::isalnum(static_cast<unsigned char>(character[0])) != 0) {
      _lost = _lost || !contains(SHORT_ESCAPES, character);
      return {};
    }
    if (!escaped && contains(".^$", character)) return {};
    return _has_one_spelling(character) ? Atom{.character = character} : Atom{};
  }

  /// Only a plain group is sure to be part of the match; a look-ahead, for one, is not.
  Literals _group() {
    const bool plain = _take("?:") || !_rest.starts_with('?');
    Literals literals = _alternatives();
    _take(")");
    return plain ? literals : Literals();
  }

  void _skip_set() {
    _take("^");
    _take("]");
    while (!_rest.empty() && !_take("]")) {
      _take("\\");
      _character();
    }
  }

  std::string_view _quantifier() {
    const std::string_view start = _rest;
    for (bool more = true; more;) more = _take("*") || _take("+") || _take("?") || _take_bounds();
    return start.substr(0, start.size() - _rest.size());
  }

  bool _take_bounds() {
    const std::size_t end = _rest.find_first_not_of("0123456789, \t", 1);
    if (!_rest.starts_with('{') || end == std::string_view::npos || _rest[end] != '}') return false;
    _rest.remove_prefix(end + 1);
    return true;
  }

  /// U+FFFD stands for any invalid bytes. Without case, K and S also match U+212A and U+017F.
  [[nodiscard]] bool _has_one_spelling(std::string_view character) const {
    if (_ignores_case) return character.size() == 1 && !contains("kKsS", character);
    return character != "\uFFFD";
  }

  std::string_view _character() {
    if (_rest.empty()) return ".";
    const std::string_view character = _rest.substr(0, first_code_point(_rest).size);
    _rest.remove_prefix(character.size());
    return character;
  }

  bool _take(std::string_view prefix) {
    if (!_rest.starts_with(prefix)) return false;
    _rest.remove_prefix(prefix.size());
    return true;
  }

  std::string_view _rest;
  bool _ignores_case;
  bool _lost = false;  ///< An escape came whose end we cannot tell.
};

}  // namespace

std::vector<std::string> required_literals(std::string_view regex) {
  const auto is_used = [&](std::string_view syntax) { return contains(regex, syntax); };
  if (std::ranges::any_of(RARE_SYNTAX, is_used) || sets_option(regex, 'x')) return {};
  return Parser(regex).parse();
}

}  // namespace tavrel::quilden
