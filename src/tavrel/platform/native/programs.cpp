#include "tavrel/platform/native/programs.h"

#include <fmt/format.h>

#include <stdexcept>

#include "tavrel/base/numbers.h"
#include "tavrel/base/text.h"
#include "tavrel/base/unicode.h"

namespace tavrel::native {

std::string answer_of(const ProcessResult& result) {
  require_utf8(result.output);
  return std::string(trim(result.output));
}

std::string readable(std::string bytes) {
  return std::string(trim(decode_lossy(std::move(bytes))));
}

void require_success(const ProcessResult& result, std::string_view program) {
  if (result.ok()) return;
  const std::string errors = readable(result.errors);
  throw std::runtime_error(
      errors.empty() ? fmt::format("{} ended with status {}", program, result.exit_code) : errors);
}

std::optional<std::int64_t> parse_id(std::string_view text) {
  if (text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return parse_integer(text);
}

}  // namespace tavrel::native
