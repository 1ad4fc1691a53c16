/*
 * Compiles a pattern once and runs it over UTF-8 subjects, turning PCRE2's error codes into
 * `ValueError`. The constructor puts the compiled code behind a shared pointer to const, which
 * copies of a `Regex` have in common. `search` makes its own match data on each call, so
 * concurrent searches do not write to one another's results.
 */
#include "tavrel/base/regex.h"

#include <fmt/format.h>
#include <pcre2.h>

#include <array>
#include <span>
#include <string>

#include "tavrel/base/errors.h"

namespace tavrel {
namespace {

std::string error_text(int code) {
  std::array<PCRE2_UCHAR, 256> text{};
  pcre2_get_error_message(code, text.data(), text.size());
  return reinterpret_cast<const char*>(text.data());
}

PCRE2_SPTR units(std::string_view text) {
  // An empty view may hold a null pointer, so a real empty string takes its place.
  return reinterpret_cast<PCRE2_SPTR>(text.empty() ? "" : text.data());
}

}  // namespace

struct Regex::Code {
  std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> compiled;
};

Regex::Regex(std::string_view pattern, RegexOptions options) {
  // `\C` is barred because it matches a single byte and could cut a character in two.
  const std::uint32_t flags =
      PCRE2_UTF | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C | (options.ignore_case ? PCRE2_CASELESS : 0) |
      (options.multiline ? PCRE2_MULTILINE : 0) | (options.dot_all ? PCRE2_DOTALL : 0);
  int error = 0;
  PCRE2_SIZE offset = 0;
  Code code{{pcre2_compile(units(pattern), pattern.size(), flags, &error, &offset, nullptr),
             pcre2_code_free}};
  if (!code.compiled) throw ValueError(fmt::format("{} at position {}", error_text(error), offset));
  pcre2_jit_compile(code.compiled.get(),
                    PCRE2_JIT_COMPLETE);  // Without it, matching is only slower.
  _code = std::make_shared<const Code>(std::move(code));
}

std::optional<RegexMatch> Regex::search(std::string_view subject, std::size_t start) const {
  const pcre2_code* code = _code->compiled.get();
  const std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(code, nullptr), pcre2_match_data_free);
  const auto match = [&](std::uint32_t flags) {
    return pcre2_match(code, units(subject), subject.size(), start, flags, data.get(), nullptr);
  };

  int outcome = match(0);
  // Matching with JIT code has a limited stack of its own; the interpreter does not use it, so it
  // gets a second try.
  if (outcome == PCRE2_ERROR_JIT_STACKLIMIT) outcome = match(PCRE2_NO_JIT);
  if (outcome == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (outcome < 0) throw ValueError("Regular expression failed: " + error_text(outcome));

  const std::span offsets(pcre2_get_ovector_pointer(data.get()),
                          std::size_t{2} * pcre2_get_ovector_count(data.get()));
  RegexMatch found{.begin = offsets[0], .end = offsets[1]};
  // The offsets lie in pairs of start and end. For "(a)|(b)" on "b" they are 0, 1, unset, unset,
  // 0, 1, which gives "b", "" and "b". An unset offset must not reach `substr`, which throws
  // beyond the end.
  for (std::size_t i = 0; i < offsets.size(); i += 2) {
    found.groups.push_back(offsets[i] == PCRE2_UNSET
                               ? std::string_view()
                               : subject.substr(offsets[i], offsets[i + 1] - offsets[i]));
  }
  return found;
}

}  // namespace tavrel
