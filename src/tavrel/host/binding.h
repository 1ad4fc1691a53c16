/// Turns a typed C++ function into one that takes and gives JSON.
#pragma once

#include <functional>
#include <ranges>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavrel/base/arguments.h"
#include "tavrel/base/async/async.h"

namespace tavrel::host {

/// As a function's last parameter, receives the whole record of arguments.
struct AllArguments {
  Json record;
};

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

}  // namespace detail

template <typename Result, typename... Parameters>
auto bind_arguments(std::vector<std::string_view> names,
                    std::function<Result(Parameters...)> function) {
  return [names = std::move(names), function = std::move(function)](const Json& arguments) {
    return [&]<std::size_t... INDEX>(std::index_sequence<INDEX...>) {
      // Braces, so that the arguments are read in order and the first wrong one is named.
      return detail::invoke(function, std::tuple<std::decay_t<Parameters>...>{
                                          detail::read_parameter<std::decay_t<Parameters>>(
                                              arguments, names, INDEX)...});
    }(std::index_sequence_for<Parameters...>());
  };
}

}  // namespace tavrel::host
