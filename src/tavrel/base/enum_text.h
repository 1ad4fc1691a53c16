/// The text form of an enumeration's values, and the way back from a text to its value.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tavrel {

/// What an enumeration is called in messages, and the texts of its values in the order of the
/// values, which count up from 0.
template <std::size_t N>
struct EnumTexts {
  constexpr EnumTexts(std::string_view of, std::array<std::string_view, N> each)
      : kind(of), texts(each) {}

  std::string_view kind;
  std::array<std::string_view, N> texts;
};

/// An enumeration takes part by declaring, beside itself, a function that lookup by argument finds:
///
///     constexpr EnumTexts<2> texts_of(Side /*unused*/) { return {"side", {"left", "right"}}; }
template <typename Enum>
concept NamedEnum = std::is_enum_v<Enum> && requires(Enum value) {
  { texts_of(value).kind } -> std::convertible_to<std::string_view>;
};

namespace detail {

/// Whether `VALUE` is one of its enumeration's named values. The compiler spells any other value
/// as a cast, "(Enum)3", in a function's name, and no enumerator's name ends so.
template <auto VALUE>
constexpr bool is_enumerator() {
  constexpr std::string_view name = __PRETTY_FUNCTION__;
  constexpr std::string_view value = name.substr(0, name.rfind(']'));
  constexpr std::size_t cast = value.rfind(')');
  return cast == std::string_view::npos ||
         value.find_first_not_of("-0123456789", cast + 1) != std::string_view::npos;
}

template <typename Enum, std::size_t... INDEX>
constexpr bool texts_fit(std::index_sequence<INDEX...> /*indices*/) {
  return (is_enumerator<static_cast<Enum>(INDEX)>() && ...) &&
         !is_enumerator<static_cast<Enum>(sizeof...(INDEX))>();
}

}  // namespace detail

/// Whether `texts_of` gives one text for each value of `Enum`: its values must be 0 to N - 1,
/// for a table of N texts.
template <NamedEnum Enum>
constexpr bool texts_fit() {
  return detail::texts_fit<Enum>(std::make_index_sequence<texts_of(Enum{}).texts.size()>());
}

/// Throws the `ValueError` "'<text>' is not a valid <kind> (one of <texts>)", after "'<name>': "
/// when a name is given.
[[noreturn]] void throw_unknown_text(std::string_view text, std::string_view kind,
                                     std::span<const std::string_view> texts,
                                     std::string_view name = {});

/// Throws `std::out_of_range` for a value that has no text.
template <NamedEnum Enum>
constexpr std::string_view enum_text(Enum value) {
  static_assert(texts_fit<Enum>(), "texts_of must give one text for each value, in order");
  constexpr auto names = texts_of(Enum{});
  return names.texts.at(static_cast<std::size_t>(value));
}

/// The value whose text is `text`, if there is one.
template <NamedEnum Enum>
constexpr std::optional<Enum> enum_lookup(std::string_view text) {
  static_assert(texts_fit<Enum>(), "texts_of must give one text for each value, in order");
  constexpr auto names = texts_of(Enum{});
  const auto found = std::ranges::find(names.texts, text);
  if (found == names.texts.end()) return std::nullopt;
  return static_cast<Enum>(found - names.texts.begin());
}

/// The value whose text is `text`; throws `ValueError`, naming the valid texts, for any other,
/// and naming `name`, the argument that gave it, if that is not empty.
template <NamedEnum Enum>
Enum enum_value(std::string_view text, std::string_view name = {}) {
  if (const auto value = enum_lookup<Enum>(text)) return *value;
  static constexpr auto names = texts_of(Enum{});
  throw_unknown_text(text, names.kind, names.texts, name);
}

}  // namespace tavrel
