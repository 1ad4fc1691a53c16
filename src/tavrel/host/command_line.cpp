#include "tavrel/host/command_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "tavrel/base/arguments.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/unicode.h"

namespace tavrel::host {
namespace {

/// The usage, up to the log levels, which `log_levels` gives.
constexpr std::string_view USAGE = R"(Calls the components that give a local AI assistant its hands.

Usage:
  tavrel COMPONENT.OPERATION [name=text] [name:=json] ...   make one call
  tavrel batch [--echo] [FILE]    answer lines such as {"call": "...", "args": {...}}
  tavrel help [COMPONENT]         this overview, or a component's operations
  tavrel COMPONENT --help         the same as tavrel help COMPONENT
  tavrel --version                print the version

Each call is a run of its own, so a snapshot's numbers, results and tabs are gone at the next:
give calls that need an earlier one to the same batch. A batch line with an "id" runs beside
the lines after it, and is answered with that id when its call ends. A line without one is
answered before the next is read.

Options:
  --log-level LEVEL   )";

/// After the levels.
constexpr std::string_view USAGE_AFTER_LEVELS = R"(; logs go to standard error
  --echo              print each line of a batch before its answer

Exit status: 0 for an answer, a question's "no" (false) included; 1 for a call that failed,
was refused or found nothing, and for a batch in which any line did; 2 for wrong usage, such
as no call at all, which prints this overview on standard error.

Components:)";

std::string signature(const Operation& operation) {
  std::string text = operation.name;
  for (const Json& parameter : operation.parameters) {
    const std::string& name = parameter.at("name").get_ref<const std::string&>();
    text += parameter.contains("default")
                ? fmt::format(" [{}:={}]", name, dump_line(parameter["default"]))
                : " " + name;
  }
  return operation.takes_any_arguments ? text + " ..." : text;
}

}  // namespace

Json parse_arguments(std::span<const std::string> words) {
  Json arguments = Json::object();
  for (const std::string& word : words) {
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos || equals == 0) {
      throw ValueError(fmt::format("'{}' is neither name=text nor name:=json", word));
    }
    const bool is_json = word[equals - 1] == ':';
    const std::string name = word.substr(0, is_json ? equals - 1 : equals);
    const std::string value = word.substr(equals + 1);
    if (arguments.contains(name)) throw ValueError(fmt::format("'{}' is given twice", name));
    try {
      arguments[name] = is_json ? parse_json(value) : Json(name_text(value));
    } catch (const ValueError& error) {
      throw ValueError(fmt::format("Invalid JSON for '{}': {}", name, error_text(error)));
    }
  }
  return arguments;
}

std::string with_hint(const std::exception& error, std::span<const std::string> words) {
  std::string text = error_text(error);
  const auto* wrong = dynamic_cast<const WrongKind*>(&error);
  if (wrong == nullptr || wrong->given() != Json::value_t::string) return text;
  const std::string key = wrong->path().substr(0, wrong->path().find_first_of(".["));
  const auto given = std::ranges::find_if(
      words, [&](const std::string& word) { return word.starts_with(key + "="); });
  if (given == words.end()) return text;
  const std::string value = given->substr(key.size() + 1);
  const bool plain = std::ranges::all_of(value, [](char c) { return std::isalnum(c) || c == '.'; });
  return fmt::format("{}. Write {}:={} to give it as JSON", text, key,
                     plain && !value.empty() ? value : "'" + value + "'");
}

namespace {

/// Each level, the default marked: "debug, info, warning (the default) or error".
std::string log_levels() {
  std::vector<std::string> words;
  for (const std::string_view level : texts_of(LogLevel{}).texts) {
    words.push_back(level == enum_text(DEFAULT_LOG_LEVEL) ? fmt::format("{} (the default)", level)
                                                          : std::string(level));
  }
  const std::string last = words.back();
  words.pop_back();
  return fmt::format("{} or {}", join(words, ", "), last);
}

}  // namespace

std::string overview_help(std::span<const Component> components) {
  std::string text = std::string(USAGE) + log_levels() + std::string(USAGE_AFTER_LEVELS);
  for (const Component& component : components) {
    text += fmt::format("\n  {:<10} {}", component.name, component.summary);
  }
  return text;
}

std::string component_help(const Component& component) {
  std::string text = fmt::format("{}: {}\n", component.name, component.summary);
  for (const Operation& operation : component.operations) {
    text +=
        fmt::format("\n  {}.{}\n      {}", component.name, signature(operation), operation.summary);
  }
  return component.more_help ? text + "\n\n" + component.more_help() : text;
}

}  // namespace tavrel::host
