/// JSON values, and the text forms in which Tavrel writes them.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

/// Keeps its members in the order in which they were added.
///
/// Mind the braces: `Json copy{value}` makes an array. Write `Json copy = value`.
using Json = nlohmann::ordered_json;

/// Copying and writing a value recurse, so nothing deeper than this is let in.
inline constexpr std::size_t MAX_JSON_DEPTH = 512;

/// Throws `ValueError` for text that is not JSON, not UTF-8 or nested too deeply. An escaped lone
/// surrogate, such as the \udce9 that stands for a byte of a file name, is kept in its three-byte
/// form (see `Surrogates`).
Json parse_json(std::string_view text);

/// One line of pure ASCII, with ", " and ": " between the parts, and no line end. A surrogate in
/// its three-byte form is written as its escape, other bytes that are not UTF-8 become U+FFFD;
/// NaN and the infinities become null.
std::string dump_line(const Json& value);

/// Like `dump_line`, with each member on a line of its own and two spaces per level.
std::string dump_indented(const Json& value);

/// False for null, false, zero, and an empty text, array or object.
bool is_truthy(const Json& value);

/// The member `key` of `value`; null when there is none or `value` is no object.
const Json& member(const Json& value, std::string_view key);

/// A value as it reads inside a message: a text as it is, anything else as `quoted_text` has it.
std::string value_text(const Json& value);

/// A value in the notation of a Python literal: None, True, 2.0, 'text', [1, 'a'], {'key': 1}.
std::string quoted_text(const Json& value);

/// `text` on one line: line breaks, tabs and every other character that is not printable become
/// escapes such as \n, \x1b and \u202e. With a `quote`, that quote and the backslash are escaped
/// too, so that the text cannot end the quotes around it.
std::string escape_text(std::string_view text, char quote = '\0');

/// The result record of an operation that worked: `success` true, then the members of `fields`.
Json success(Json fields = Json::object());

/// The result record of an operation that failed: `success` false, `error`, then `fields`.
Json failure(std::string_view error, Json fields = Json::object());

/// Whether `record` has a `success` that counts as true.
bool succeeded(const Json& record);

}  // namespace tavrel

/// An absent value is null.
template <typename T>
struct nlohmann::adl_serializer<std::optional<T>> {
  static void to_json(tavrel::Json& json, const std::optional<T>& value) {
    json = value ? tavrel::Json(*value) : tavrel::Json();
  }
};
