/// Reading the answers of the small programs through which the desktop is asked about windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavrel/platform/process/runner.h"

namespace tavrel::native {

/// The standard output, trimmed. Throws `ValueError` when it is not UTF-8.
std::string answer_of(const ProcessResult& result);

/// `bytes` trimmed, with U+FFFD for whatever is not UTF-8.
std::string readable(std::string bytes);

/// Throws the error text of a run of `program` that ended with an error status.
void require_success(const ProcessResult& result, std::string_view program);

/// A window or process id: decimal digits and nothing else, so that it can go into a command.
std::optional<std::int64_t> parse_id(std::string_view text);

}  // namespace tavrel::native
