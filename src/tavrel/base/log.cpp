/*
 * Log lines pass a level check, are formatted, and go to a spdlog logger looked up by name. The
 * loggers share one outlet, so swapping the sink behind it redirects those already made as well as
 * later ones. `report` goes round all of this, level and redirection included, and writes straight
 * to the descriptor.
 */
#include "tavrel/base/log.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <string>

namespace tavrel {
namespace {

class Loggers {
 public:
  /// Never destroyed, so that destructors may log while the program ends.
  static Loggers& instance() {
    static auto* const loggers = new Loggers;
    return *loggers;
  }

  void redirect(spdlog::sink_ptr sink) {
    if (!sink) {
      sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
      // Only the sink made here gets this pattern; one passed in keeps its own.
      sink->set_pattern("%H:%M:%S %l %n: %v");
    }
    _outlet->set_sinks({std::move(sink)});
  }

  spdlog::logger& named(const char* name) {
    // The lock covers the lookup alone. The reference outlives it because map nodes never move and
    // no entry is erased.
    const std::lock_guard lock(_mutex);
    spdlog::logger& logger = _by_name.try_emplace(name, name, _outlet).first->second;
    // A new spdlog logger starts at info and would drop debug lines; `lowest_level` is to be the
    // only filter.
    logger.set_level(spdlog::level::trace);
    return logger;
  }

 private:
  Loggers() { redirect(nullptr); }

  std::shared_ptr<spdlog::sinks::dist_sink_mt> _outlet =
      std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::mutex _mutex;
  std::map<std::string, spdlog::logger> _by_name;
};

std::atomic<LogLevel> lowest_level = LogLevel::INFO;

}  // namespace

void set_log_level(LogLevel level) { lowest_level = level; }

void redirect_logs(std::shared_ptr<spdlog::sinks::sink> sink) {
  Loggers::instance().redirect(std::move(sink));
}

void report(std::string_view line) noexcept {
  // One call, so that the line is not torn by the log's lines from other threads.
  std::array<iovec, 2> parts = {
      {{.iov_base = const_cast<char*>(line.data()), .iov_len = line.size()},
       {.iov_base = const_cast<char*>("\n"), .iov_len = 1}}};
  // The line feed goes last, so once none of it is left the whole line is out. After 3 bytes of a
  // 5-byte line, the first part keeps 2 and the second its 1.
  while (parts[1].iov_len > 0) {
    const ssize_t size = ::writev(STDERR_FILENO, parts.data(), parts.size());
    if (size < 0 && errno == EINTR) continue;
    if (size <= 0) return;  // The line is lost, and nothing else is.
    auto written = static_cast<std::size_t>(size);
    for (iovec& part : parts) {
      const std::size_t taken = std::min(written, part.iov_len);
      part.iov_base = static_cast<char*>(part.iov_base) + taken;
      part.iov_len -= taken;
      written -= taken;
    }
  }
}

void Logger::_write(LogLevel level, fmt::string_view format, fmt::format_args args) const {
  // Indexed by the value of `LogLevel`, so both must keep the same order.
  constexpr std::array LEVELS = {spdlog::level::debug, spdlog::level::info, spdlog::level::warn,
                                 spdlog::level::err};
  if (level < lowest_level) return;
  Loggers::instance().named(_name).log(LEVELS[static_cast<std::size_t>(level)],
                                       spdlog::string_view_t(fmt::vformat(format, args)));
}

}  // namespace tavrel
