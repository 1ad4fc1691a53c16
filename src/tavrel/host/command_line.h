/// The command line's own notation: arguments as words, and the help texts.
#pragma once

#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tavrel/base/errors.h"
#include "tavrel/base/log.h"
#include "tavrel/host/calls.h"

namespace tavrel::host {

/// Wrong usage, and the command whose help shows the right one.
class UsageError : public ValueError {
 public:
  UsageError(const std::string& message, std::string help)
      : ValueError(message), _help(std::move(help)) {}
  [[nodiscard]] const std::string& help() const { return _help; }

 private:
  std::string _help;
};

/// The level below which the program logs nothing, unless `--log-level` says otherwise.
inline constexpr LogLevel DEFAULT_LOG_LEVEL = LogLevel::WARNING;

/// The record that words such as `name=text` and `name:=json` make. Throws `ValueError` for a
/// word of any other form, and for a name given twice.
Json parse_arguments(std::span<const std::string> words);

/// The text of `error`, with a hint when it is a `WrongKind` about an argument given as
/// `name=text`, a text where something else belongs: that `name:=json` gives it as JSON.
std::string with_hint(const std::exception& error, std::span<const std::string> words);

/// The project's version, as its build gives it.
extern const std::string_view PROGRAM_VERSION;

/// Lists the components, a sentence each.
std::string overview_help(std::span<const Component> components);

/// Lists a component's operations, with their parameters and defaults.
std::string component_help(const Component& component);

}  // namespace tavrel::host
