/// Turns a typed C++ function into one that takes and gives JSON.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <ranges>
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

/// An argument of a call, and its default if it may be left out.
struct Parameter {
  Parameter(const char* required_name) : name(required_name) {}
  template <typename T>
  Parameter(std::string_view optional_name, const T& default_value)
      : name(optional_name), fallback(std::in_place, json_of(default_value)) {}

  std::string_view name;
  std::optional<Json> fallback;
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
    return T::fields().read_stored(arguments);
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

/// The arguments of `function` in the order of its parameters: for each one that reads one
/// argument, the next of `given`; for a struct of options, each of its options with its default.
template <typename Result, typename... Parameters>
std::vector<Parameter> lay_out(const std::function<Result(Parameters...)>& /*function*/,
                               std::vector<Parameter> given) {
  std::vector<Parameter> all;
  auto next = given.begin();
  const auto add = [&]<typename T>(std::type_identity<T>) {
    if constexpr (OptionsStruct<T>) {
      constexpr auto FIELDS = T::fields();
      const Json described = FIELDS.describe();
      for (std::size_t i = 0; i < FIELDS.keys().size(); ++i) {
        all.emplace_back(FIELDS.keys()[i], member(described[i], "default"));
      }
    } else if constexpr (reads_one_argument<T>) {
      if (next != given.end()) all.push_back(*next++);
    }
  };
  (add(std::type_identity<std::decay_t<Parameters>>()), ...);
  all.insert(all.end(), next, given.end());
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
