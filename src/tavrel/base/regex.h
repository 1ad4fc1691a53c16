/// Regular expressions over UTF-8 text, in PCRE2's dialect with Unicode classes.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrel {

struct RegexOptions {
  bool ignore_case = false;
  bool multiline = false;  ///< `^` and `$` also match at line feeds.
  bool dot_all = false;    ///< `.` also matches a line feed.
};

/// Its texts point into the subject.
struct RegexMatch {
  std::size_t begin = 0;
  std::size_t end = 0;
  /// The whole match, then each group; a group that took no part is empty.
  std::vector<std::string_view> groups;
};

/// A compiled expression. Cheap to copy, and safe to use from several threads.
class Regex {
 public:
  /// Throws `ValueError` with the reason and its position when `pattern` is malformed.
  explicit Regex(std::string_view pattern, RegexOptions options = {});

  /// The first match from the byte offset `start` on. `subject` must be valid UTF-8.
  /// Throws `ValueError` when it is not, or when the search runs into the matcher's limits.
  [[nodiscard]] std::optional<RegexMatch> search(std::string_view subject,
                                                 std::size_t start = 0) const;

  [[nodiscard]] bool found_in(std::string_view subject) const {
    return search(subject).has_value();
  }

 private:
  struct Code;
  std::shared_ptr<const Code> _code;
};

}  // namespace tavrel
