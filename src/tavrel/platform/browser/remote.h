/// What all handles of this layer are made of: the name of an object that lives in the driver.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "tavrel/base/async/async.h"
#include "tavrel/base/json.h"
#include "tavrel/platform/browser/errors.h"

namespace tavrel::browser {

class Connection;

/// Zero means no limit.
using Timeout = std::chrono::duration<double, std::milli>;
inline constexpr Timeout DEFAULT_TIMEOUT{30'000};

/// Cheap to copy, and owns nothing in the browser. It may outlive its object and its `Driver`:
/// calls then throw `BrowserError`.
class Remote {
 public:
  Remote(std::shared_ptr<Connection> connection, std::string guid);

  /// The result of `method`. The coroutine does not depend on this handle.
  [[nodiscard]] Async<Json> call(std::string method, Json params = Json::object(),
                                 Timeout timeout = DEFAULT_TIMEOUT) const;

  /// Like `call`, for a method whose result says nothing.
  [[nodiscard]] Async<> perform(std::string method, Json params = Json::object(),
                                Timeout timeout = DEFAULT_TIMEOUT) const;

  /// The object that `reference`, a `{"guid": ...}` out of a result, stands for.
  [[nodiscard]] Remote at(const Json& reference) const;

  [[nodiscard]] bool exists() const;
  [[nodiscard]] const std::string& guid() const { return _guid; }
  [[nodiscard]] Connection& connection() const { return *_connection; }

  bool operator==(const Remote&) const = default;

 private:
  std::shared_ptr<Connection> _connection;
  std::string _guid;
};

}  // namespace tavrel::browser
