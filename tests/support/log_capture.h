/// Collects the log while it lives.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tavrel::test {

class LogCapture {
 public:
  LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture();

  /// Each reads "<level> <logger>: <message>", with the level debug, info, warning or error.
  [[nodiscard]] std::vector<std::string> lines() const;

 private:
  class Sink;
  std::shared_ptr<Sink> _sink;
};

}  // namespace tavrel::test
