/// Turns a typed C++ function into one that takes and gives JSON.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <ranges>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavrel/base/async/async.h"
#include "tavrel/base/fields.h"

namespace tavrel::host {

/// As a function's last parameter, receives the whole record of arguments.
struct AllArguments {
  Json record;
};

/// Whether a function parameter of type `T` is read from one argument of its own, rather than from
/// all of them.
template <typename T>
constexpr bool reads_one_argument = !OptionsStruct<T> && !std::is_same_v<T, AllArguments>;

/// A record goes out in its dictionary form, a pointer or optional as its value or null, and a
/// list, pair or triple as an array.
template <typename T>
Json to_result(const T& value) {
  if constexpr (requires { value.to_dict(); }) {
    return value.to_dict();
  } else if constexpr (std::is_same_v<T, Json> || std::is_convertible_v<T, std::string_view> ||
                       std::is_arithmetic_v<T>) {
    return value;
  } else if constexpr (requires { *value; }) {
    return value ? to_result(*value) : Json();
  } else if constexpr (std::ranges::range<T>) {
    Json items = Json::array();
    for (const auto& item : value) items.push_back(to_result(item));
    return items;
  } else {
    return std::apply([](const auto&... items) { return Json(Json::array_t{to_result(items)...}); },
                      value);
  }
}

namespace detail {

template <typename T>
struct Awaited {
  using type = T;
};
template <typename T>
struct Awaited<Async<T>> {
  using type = T;
};

}  // namespace detail

/// Whether a function's result, awaited if need be, is a pointer or an optional: one whose null
/// says that what was asked for is not there.
template <typename Result, typename... Parameters>
bool gives_nullable(const std::function<Result(Parameters...)>& /*function*/) {
  using T = typename detail::Awaited<Result>::type;
  return std::is_pointer_v<T> || requires { typename T::element_type; } ||
         requires(const T& value) { value.has_value(); };
}

namespace detail {

template <typename T>
T read_parameter(const Json& arguments, const std::vector<std::string_view>& names,
                 std::size_t index) {
  if constexpr (std::is_same_v<T, AllArguments>) {
    return {arguments};
  } else if constexpr (OptionsStruct<T>) {
    return T::fields().read_values(arguments);  // Their keys were judged with the others.
  } else {
    return Arguments(arguments).get<T>(names.at(index));
  }
}

/// The frame keeps `function` and `values` alive while a coroutine that refers to them runs.
template <typename Result, typename... Parameters, typename Values>
Async<Json> invoke(std::function<Result(Parameters...)> function, Values values) {
  if constexpr (std::is_void_v<Result>) {
    std::apply(function, std::move(values));
    co_return nullptr;
  } else if constexpr (std::is_same_v<Result, Async<>>) {
    co_await std::apply(function, std::move(values));
    co_return nullptr;
  } else if constexpr (requires { typename Result::executor_type; }) {
    co_return to_result(co_await std::apply(function, std::move(values)));
  } else {
    co_return to_result(std::apply(function, std::move(values)));
  }
}

/// For each parameter, how many before it read one argument each.
template <typename... Parameters>
constexpr std::array<std::size_t, sizeof...(Parameters)> argument_indices() {
  std::array<std::size_t, sizeof...(Parameters)> indices{};
  std::size_t next = 0;
  std::size_t position = 0;
  ((indices[position++] = next, next += reads_one_argument<std::decay_t<Parameters>> ? 1 : 0), ...);
  return indices;
}

}  // namespace detail

/// How many parameters of `function` read one argument each.
template <typename Result, typename... Parameters>
constexpr std::size_t lone_arguments(const std::function<Result(Parameters...)>& /*function*/) {
  return (std::size_t{0} + ... + (reads_one_argument<std::decay_t<Parameters>> ? 1 : 0));
}

/// The arguments of `function` as a record's table describes its fields, in the order of its
/// parameters: for each one that reads one argument, the next of `names`, which may not be left
/// out; for a struct of options, each of its fields with its default.
template <typename Result, typename... Parameters>
Json lay_out(const std::function<Result(Parameters...)>& /*function*/,
             std::span<const std::string_view> names) {
  Json all = Json::array();
  auto next = names.begin();
  const auto add = [&]<typename T>(std::type_identity<T>) {
    if constexpr (OptionsStruct<T>) {
      for (Json& field : T::fields().describe()) all.push_back(std::move(field));
    } else if constexpr (reads_one_argument<T>) {
      all.push_back({{"name", *next++}});
    }
  };
  (add(std::type_identity<std::decay_t<Parameters>>()), ...);
  return all;
}

/// `names` holds the argument of each parameter that reads one, and is passed over by the others.
template <typename Result, typename... Parameters>
auto bind_arguments(std::vector<std::string_view> names,
                    std::function<Result(Parameters...)> function) {
  return [names = std::move(names), function = std::move(function)](const Json& arguments) {
    return [&]<std::size_t... INDEX>(std::index_sequence<INDEX...>) {
      constexpr auto AT = detail::argument_indices<Parameters...>();
      // Braces, so that the arguments are read in order and the first wrong one is named.
      return detail::invoke(function, std::tuple<std::decay_t<Parameters>...>{
                                          detail::read_parameter<std::decay_t<Parameters>>(
                                              arguments, names, AT[INDEX])...});
    }(std::index_sequence_for<Parameters...>());
  };
}

}  // namespace tavrel::host
