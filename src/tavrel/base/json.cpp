#include "tavrel/base/json.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "tavrel/base/errors.h"
#include "tavrel/base/numbers.h"
#include "tavrel/base/text.h"
#include "tavrel/base/unicode.h"

namespace tavrel {
namespace {

void require_shallow(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      in_string = !in_string;
    } else if (in_string) {
      if (c == '\\') ++i;
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_JSON_DEPTH) {
        throw ValueError(fmt::format("nested more than {} levels deep", MAX_JSON_DEPTH));
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
}

class Writer {
 public:
  static std::string write(const Json& value, bool indented) {
    Writer writer(indented);
    writer._value(value);
    return std::move(writer._out);
  }

 private:
  explicit Writer(bool indented) : _indented(indented) {}

  void _value(const Json& value) {
    if (value.is_string()) {
      _string(value.get_ref<const std::string&>());
    } else if (value.is_structured()) {
      _container(value);
    } else if (value.is_boolean()) {
      _out += value.get<bool>() ? "true" : "false";
    } else if (value.is_number_unsigned()) {
      _out += fmt::format_int(value.get<std::uint64_t>()).c_str();
    } else if (value.is_number_integer()) {
      _out += fmt::format_int(value.get<std::int64_t>()).c_str();
    } else if (value.is_number_float() && std::isfinite(value.get<double>())) {
      _out += float_text(value.get<double>());
    } else {
      _out += "null";
    }
  }

  void _container(const Json& value) {
    _out += value.is_object() ? '{' : '[';
    ++_depth;
    for (auto item = value.begin(); item != value.end(); ++item) {
      if (item != value.begin()) _out += _indented ? "," : ", ";
      _break_line();
      if (value.is_object()) {
        _string(item.key());
        _out += ": ";
      }
      _value(*item);
    }
    --_depth;
    if (!value.empty()) _break_line();
    _out += value.is_object() ? '}' : ']';
  }

  void _break_line() {
    if (_indented) _out.append(1, '\n').append(2 * _depth, ' ');
  }

  void _string(std::string_view text) {
    const auto is_plain = [](char c) { return c >= ' ' && c <= '~' && c != '"' && c != '\\'; };
    _out += '"';
    while (true) {
      const auto plain =
          static_cast<std::size_t>(std::ranges::find_if_not(text, is_plain) - text.begin());
      _out += text.substr(0, plain);
      if (plain == text.size()) break;
      const CodePoint next = first_code_point(text.substr(plain));
      _escape(next.value);
      text.remove_prefix(plain + next.size);
    }
    _out += '"';
  }

  void _escape(char32_t code_point) {
    constexpr std::u32string_view SPECIAL = U"\"\\\n\r\t\b\f";
    constexpr std::string_view LETTERS = "\"\\nrtbf";
    if (const auto at = SPECIAL.find(code_point); at != std::u32string_view::npos) {
      _out += {'\\', LETTERS[at]};
    } else if (code_point > 0xFFFF) {
      _escape(0xD800 + ((code_point - 0x10000) >> 10U));
      _escape(0xDC00 + (code_point & 0x3FFU));
    } else {
      fmt::format_to(std::back_inserter(_out), "\\u{:04x}", static_cast<unsigned>(code_point));
    }
  }

  std::string _out;
  bool _indented;
  std::size_t _depth = 0;
};

std::string numeric_escape(std::uint32_t code_point) {
  if (code_point < 0x100) return fmt::format("\\x{:02x}", code_point);
  if (code_point < 0x10000) return fmt::format("\\u{:04x}", code_point);
  return fmt::format("\\U{:08x}", code_point);
}

std::string quoted_string(std::string_view text) {
  const char quote = contains(text, "'") && !contains(text, "\"") ? '"' : '\'';
  return quote + escape_text(text, quote) + quote;
}

/// `head` followed by the members of `fields`.
Json record(Json head, Json fields) {
  auto& members = head.get_ref<Json::object_t&>();
  members.reserve(members.size() + fields.size());  // Growing would copy every member.
  for (auto& [key, value] : fields.get_ref<Json::object_t&>()) members[key] = std::move(value);
  return head;
}

}  // namespace

Json parse_json(std::string_view text) {
  require_shallow(text);
  // The parser would take a NUL for the end of the text and accept whatever follows.
  if (text.find('\0') != std::string_view::npos) throw ValueError("unexpected NUL character");
  try {
    return Json::parse(text);
  } catch (const Json::exception& error) {
    const std::string_view message = error.what();  // "[json.exception.<kind>] <message>"
    throw ValueError(
        abbreviate(decode_lossy(std::string(message.substr(message.find(' ') + 1))), 300));
  }
}

std::string dump_line(const Json& value) { return Writer::write(value, false); }

std::string dump_indented(const Json& value) { return Writer::write(value, true); }

bool is_truthy(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  return !value.empty();
}

const Json& member(const Json& value, std::string_view key) {
  static const Json NONE;
  const auto found = value.find(key);
  return found == value.end() ? NONE : *found;
}

std::string value_text(const Json& value) {
  return value.is_string() ? value.get<std::string>() : quoted_text(value);
}

std::string escape_text(std::string_view text, char quote) {
  constexpr std::u32string_view SPECIAL = U"\n\r\t";
  constexpr std::string_view LETTERS = "nrt";
  const bool quoted = quote != '\0';
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : to_code_points(text)) {
    if (const auto at = SPECIAL.find(c); at != std::u32string_view::npos) {
      out += {'\\', LETTERS[at]};
    } else if (quoted && (c == '\\' || c == static_cast<unsigned char>(quote))) {
      out += {'\\', static_cast<char>(c)};
    } else if (is_printable(c) || c == '\\') {
      append_utf8(out, c);
    } else {
      out += numeric_escape(c);
    }
  }
  return out;
}

std::string quoted_text(const Json& value) {
  if (value.is_null()) return "None";
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  if (value.is_number_float()) return float_text(value.get<double>());
  if (value.is_string()) return quoted_string(value.get_ref<const std::string&>());
  if (!value.is_structured()) return dump_line(value);

  std::vector<std::string> items;
  for (auto item = value.begin(); item != value.end(); ++item) {
    items.push_back((value.is_object() ? quoted_string(item.key()) + ": " : "") +
                    quoted_text(*item));
  }
  return value.is_object() ? "{" + join(items, ", ") + "}" : "[" + join(items, ", ") + "]";
}

Json success(Json fields) { return record({{"success", true}}, std::move(fields)); }

Json failure(std::string_view error, Json fields) {
  return record({{"success", false}, {"error", error}}, std::move(fields));
}

bool succeeded(const Json& record) { return is_truthy(member(record, "success")); }

}  // namespace tavrel
