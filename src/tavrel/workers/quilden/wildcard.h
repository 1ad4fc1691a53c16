/// Shell-style patterns for names and paths. Letter case matters, and hidden names are not special.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrel::quilden {

/// Matches a whole name: `*` is any run of characters, `?` any one, `[a-cx]` one of a set and
/// `[!a-cx]` one outside it. A `[` that is never closed stands for itself.
class NamePattern {
 public:
  explicit NamePattern(std::string_view pattern);

  [[nodiscard]] bool matches(std::string_view name) const;

 private:
  struct Token {
    bool is_run = false;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;

    [[nodiscard]] bool accepts(char32_t character) const;
  };

  /// Takes the token off the front of `pattern`.
  static Token _take_token(std::u32string_view& pattern);

  std::vector<Token> _tokens;
};

/// Matches the last components of a relative path, each by a `NamePattern`. A component `**` is any
/// number of directories; a pattern that ends in `**` or a slash matches directories only.
class PathPattern {
 public:
  /// Throws `ValueError` for an absolute pattern.
  explicit PathPattern(std::string_view pattern);

  [[nodiscard]] bool matches(std::string_view relative_path) const;
  [[nodiscard]] bool wants_directory() const { return _wants_directory; }

 private:
  struct Token {
    bool is_run;
    NamePattern name;

    [[nodiscard]] bool accepts(std::string_view component) const { return name.matches(component); }
  };

  std::vector<Token> _tokens;
  bool _wants_directory;
};

}  // namespace tavrel::quilden
