/// Word documents, made by python-docx.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrel::skarn {

/// The bytes of a document with a paragraph for each block of `content` between empty lines;
/// nothing when python-docx is not installed.
std::optional<std::string> word_document(std::string_view title, std::string_view content);

}  // namespace tavrel::skarn
