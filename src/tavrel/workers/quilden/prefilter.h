/// Rules out, at the speed of memory, texts in which a regular expression cannot match.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrel::quilden {

/// Looks for literals of which every match must hold one: "_id" for `\w+_id\d`, "cat" or "dog" for
/// `\b(cat|dog)s?`. An expression without any, or with rare syntax, rules out nothing.
class Prefilter {
 public:
  /// `regex` must be an expression that compiles.
  explicit Prefilter(std::string_view regex);

  /// Never false when a line of `bytes` matches. The bytes need not be decoded first.
  [[nodiscard]] bool may_match(std::string_view bytes) const;

 private:
  std::vector<std::string> _literals;
};

}  // namespace tavrel::quilden
