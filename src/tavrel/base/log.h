/// Named loggers, which write to standard error.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "tavrel/base/enum_text.h"

namespace spdlog::sinks {
class sink;
}

namespace tavrel {

enum class LogLevel : std::uint8_t { DEBUG, INFO, WARNING, ERROR };
constexpr EnumTexts<4> texts_of(LogLevel /*level*/) {
  return {"log level", {"debug", "info", "warning", "error"}};
}

/// Lines below `level` are dropped. The first level is `INFO`.
void set_log_level(LogLevel level);

/// Sends the lines of all loggers to `sink`; null sends them to standard error again.
void redirect_logs(std::shared_ptr<spdlog::sinks::sink> sink);

/// Writes `line` and a line feed to standard error, without the log's time and level. A closed or
/// full standard error is no reason to fail, so it never throws, even while another error is
/// being handled.
void report(std::string_view line) noexcept;

/// A handle on the spdlog logger of one name, which is made on first use:
/// `constexpr Logger LOG{"tavrel.scheduler"};`
class Logger {
 public:
  constexpr explicit Logger(const char* name) : _name(name) {}

  template <typename... Args>
  void debug(fmt::format_string<Args...> format, Args&&... args) const {
    _write(LogLevel::DEBUG, format, fmt::make_format_args(args...));
  }
  template <typename... Args>
  void info(fmt::format_string<Args...> format, Args&&... args) const {
    _write(LogLevel::INFO, format, fmt::make_format_args(args...));
  }
  template <typename... Args>
  void warning(fmt::format_string<Args...> format, Args&&... args) const {
    _write(LogLevel::WARNING, format, fmt::make_format_args(args...));
  }
  template <typename... Args>
  void error(fmt::format_string<Args...> format, Args&&... args) const {
    _write(LogLevel::ERROR, format, fmt::make_format_args(args...));
  }

 private:
  void _write(LogLevel level, fmt::string_view format, fmt::format_args args) const;

  const char* _name;
};

}  // namespace tavrel
