#include "tavrel/base/json.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <deque>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tavrel/base/errors.h"
#include "tavrel/base/numbers.h"
#include "tavrel/base/text.h"
#include "tavrel/base/unicode.h"

namespace tavrel {
namespace {

/// The size of an escape `\uXXXX`.
constexpr std::size_t UNIT_ESCAPE = 6;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

/// The code unit of the escape `\uXXXX` at `at`, if one is there.
std::optional<char32_t> escaped_unit(std::string_view text, std::size_t at) {
  constexpr std::size_t DIGITS = 4;
  if (text.substr(at, 2) != "\\u" || at + 2 + DIGITS > text.size()) return std::nullopt;
  const char* first = text.data() + at + 2;
  const char* last = first + DIGITS;
  if (!std::all_of(first, last,
                   [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  std::uint32_t unit = 0;
  std::from_chars(first, last, unit, 16);
  return unit;
}

/// The size of the escape at `at`, a surrogate pair being one, and whether it is a lone surrogate.
std::pair<std::size_t, bool> escape_at(std::string_view text, std::size_t at) {
  const auto unit = escaped_unit(text, at);
  if (!unit) return {2, false};
  if (!is_surrogate(*unit)) return {UNIT_ESCAPE, false};
  const auto next = escaped_unit(text, at + UNIT_ESCAPE);
  if (is_high_surrogate(*unit) && next && is_low_surrogate(*next)) return {2 * UNIT_ESCAPE, false};
  return {UNIT_ESCAPE, true};
}

/// What a look over a JSON text finds before it is parsed.
struct Survey {
  /// The string tokens, keys among them, that hold a lone surrogate, each with its place in the
  /// order of all string tokens.
  std::vector<std::pair<std::size_t, std::string_view>> lone_surrogates;
  /// The text with each lone surrogate as U+FFFD, which the parser takes; empty when none is there.
  std::string accepted;
};

/// Looks over the string token that begins at `start`, the `index`-th of the text, and gives the
/// offset of its closing quote.
std::size_t survey_string(std::string_view text, std::size_t start, std::size_t index,
                          Survey& found) {
  bool lone = false;
  std::size_t at = start + 1;
  for (; at < text.size() && text[at] != '"';) {
    if (text[at] != '\\') {
      ++at;
      continue;
    }
    const auto [size, is_lone] = escape_at(text, at);
    if (is_lone) {
      if (found.accepted.empty()) found.accepted = text;
      found.accepted.replace(at + 2, 4, "fffd");
      lone = true;
    }
    at += size;
  }
  if (lone) found.lone_surrogates.emplace_back(index, text.substr(start, at + 1 - start));
  return at;
}

/// Throws for a text nested too deeply.
Survey survey(std::string_view text) {
  Survey found;
  std::size_t depth = 0;
  std::size_t strings = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      i = survey_string(text, i, strings++, found);
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_JSON_DEPTH) {
        throw ValueError(fmt::format("nested more than {} levels deep", MAX_JSON_DEPTH));
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return found;
}

/// The text of a string token that the parser has taken, with its lone surrogates in their
/// three-byte form.
std::string unescaped(std::string_view token) {
  constexpr std::string_view LETTERS = "\"\\/bfnrt";
  constexpr std::string_view MEANINGS = "\"\\/\b\f\n\r\t";
  token = token.substr(1, token.size() - 2);
  std::string text;
  for (std::size_t at = 0; at < token.size();) {
    const std::size_t escape = token.find('\\', at);
    text += token.substr(at, escape - at);
    if (escape == std::string_view::npos) break;
    const std::size_t size = escape_at(token, escape).first;
    at = escape + size;
    const auto unit = escaped_unit(token, escape);
    if (!unit) {
      text += MEANINGS[LETTERS.find(token[escape + 1])];
    } else if (size > UNIT_ESCAPE) {
      const auto low = *escaped_unit(token, escape + UNIT_ESCAPE);
      append_utf8(text, 0x10000 + ((*unit - 0xD800) << 10U) + (low - 0xDC00));
    } else {
      append_utf8(text, *unit);
    }
  }
  return text;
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
      const CodePoint next = first_code_point(text.substr(plain), Surrogates::READ);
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

/// Builds values as the parser reads them, in time linear in the text: an object's members are
/// gathered apart and checked for a repeated key once the object is whole, since looking each new
/// key up among those before it would cost n squared steps for n members. As with any other
/// reader, a repeated key keeps its first place and takes its last value.
class Builder {
 public:
  /// The strings that hold lone surrogates are taken from our own reading of their tokens in
  /// `survey`, since the parser refuses those.
  Builder(Json& root, const Survey& survey) : _root(root), _tokens(survey.lone_surrogates) {}

  bool null() { return _add(nullptr); }
  bool boolean(bool value) { return _add(value); }
  bool number_integer(Json::number_integer_t value) { return _add(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return _add(value); }
  bool number_float(Json::number_float_t value, const std::string& /*text*/) { return _add(value); }
  bool string(std::string& value) { return _add(std::move(_own(value))); }
  bool binary(Json::binary_t& value) { return _add(std::move(value)); }

  bool start_object(std::size_t /*size*/) {
    Json* object = _place(Json::value_t::object);
    if (_objects_open == _gathered.size()) _gathered.emplace_back();
    _open.push_back({object, &_gathered[_objects_open++]});
    return true;
  }

  bool key(std::string& key) {
    _member = &_open.back().members->emplace_back(std::move(_own(key)), nullptr).second;
    return true;
  }

  bool end_object() {
    Members& members = *_open.back().members;
    keep_last_of_each_key(members);
    auto& object = _open.back().value->get_ref<Json::object_t&>();
    object.reserve(members.size());
    for (auto& [key, value] : members) object.emplace_back(std::move(key), std::move(value));
    members.clear();  // Keeps its room for the next object as deep.
    --_objects_open;
    _open.pop_back();
    return true;
  }

  bool start_array(std::size_t /*size*/) {
    _open.push_back({_place(Json::value_t::array), nullptr});
    return true;
  }

  bool end_array() {
    _open.pop_back();
    return true;
  }

  template <typename Exception>
  [[noreturn]] bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                                const Exception& error) {
    throw error;
  }

 private:
  /// Unlike those of `Json::object_t`, its keys are not constant, so growing moves the members
  /// rather than copying them whole.
  using Members = std::vector<std::pair<std::string, Json>>;

  struct Open {
    Json* value;
    Members* members;  ///< Null for an array.
  };

  template <typename Value>
  bool _add(Value&& value) {
    (void)_place(std::forward<Value>(value));
    return true;
  }

  /// Where the new value went. A container that holds an open value gets no other member until
  /// that one is closed, so the addresses of the open values stay good.
  template <typename Value>
  Json* _place(Value&& value) {
    if (_open.empty()) {
      _root = Json(std::forward<Value>(value));
      return &_root;
    }
    if (_open.back().members == nullptr) {
      return &_open.back().value->get_ref<Json::array_t&>().emplace_back(
          std::forward<Value>(value));
    }
    *_member = Json(std::forward<Value>(value));
    return _member;
  }

  static bool has_repeated_key(const Members& members) {
    // A few keys are compared at once; hashing them would cost more.
    constexpr std::size_t FEW = 32;
    if (members.size() <= FEW) {
      for (auto member = members.begin(); member != members.end(); ++member) {
        if (std::any_of(members.begin(), member,
                        [&](const auto& before) { return before.first == member->first; })) {
          return true;
        }
      }
      return false;
    }
    std::unordered_set<std::string_view> keys;
    keys.reserve(members.size());
    return !std::ranges::all_of(
        members, [&](const auto& member) { return keys.insert(member.first).second; });
  }

  static void keep_last_of_each_key(Members& members) {
    if (!has_repeated_key(members)) return;
    std::unordered_map<std::string_view, std::size_t> places;
    Members kept;
    for (auto& [key, value] : members) {
      const auto [place, is_new] = places.emplace(key, kept.size());
      if (is_new) {
        kept.emplace_back(key, std::move(value));
      } else {
        kept[place->second].second = std::move(value);
      }
    }
    members = std::move(kept);
  }

  std::string& _own(std::string& parsed) {
    if (_next < _tokens.size() && _tokens[_next].first == _strings) {
      parsed = unescaped(_tokens[_next++].second);
    }
    ++_strings;
    return parsed;
  }

  Json& _root;
  const std::vector<std::pair<std::size_t, std::string_view>>& _tokens;
  std::size_t _next = 0;     ///< The next of `_tokens`.
  std::size_t _strings = 0;  ///< How many strings and keys have been read.
  std::vector<Open> _open;
  std::deque<Members> _gathered;  ///< One for each depth of open objects; a deque never moves them.
  std::size_t _objects_open = 0;
  Json* _member = nullptr;  ///< The value of the key read last.
};

}  // namespace

Json parse_json(std::string_view text) {
  const Survey found = survey(text);
  // The parser would take a NUL for the end of the text and accept whatever follows.
  if (text.find('\0') != std::string_view::npos) throw ValueError("unexpected NUL character");
  try {
    Json value;
    Builder builder(value, found);
    Json::sax_parse(found.lone_surrogates.empty() ? text : std::string_view(found.accepted),
                    &builder);
    return value;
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
