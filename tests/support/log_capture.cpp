/*
 * Formats log messages into lines and keeps them in a sink, which receives the log from the
 * construction of a `LogCapture` until its destruction.
 */
#include "support/log_capture.h"

#include <spdlog/sinks/base_sink.h>

#include <mutex>

#include "tavrel/base/log.h"

namespace tavrel::test {

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Takes the mutex that `base_sink` holds around `sink_it_`, and returns a copy, so other threads
  // may go on logging meanwhile.
  std::vector<std::string> lines() {
    const std::lock_guard lock(mutex_);
    return _lines;
  }

 private:
  void sink_it_(const spdlog::details::log_msg& message) override {
    _lines.push_back(fmt::format("{} {}: {}", spdlog::level::to_string_view(message.level),
                                 message.logger_name, message.payload));
  }
  void flush_() override {}

  std::vector<std::string> _lines;
};

LogCapture::LogCapture() : _sink(std::make_shared<Sink>()) {
  redirect_logs(_sink);
  set_log_level(LogLevel::DEBUG);
}

// Sets the level to INFO, whatever it was before the capture.
LogCapture::~LogCapture() {
  redirect_logs(nullptr);
  set_log_level(LogLevel::INFO);
}

std::vector<std::string> LogCapture::lines() const { return _sink->lines(); }

}  // namespace tavrel::test
