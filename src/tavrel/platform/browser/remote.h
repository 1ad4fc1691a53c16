/// What all handles of this layer are made of: the name of an object that lives in the driver.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tavrel/base/async/async.h"
#include "tavrel/base/json.h"
#include "tavrel/base/time.h"
#include "tavrel/platform/browser/errors.h"

namespace tavrel::browser {

class Connection;
struct RemoteObject;

inline constexpr Seconds DEFAULT_TIMEOUT = 30s;
/// Waits as long as it takes.
inline constexpr Seconds NO_TIMEOUT = Seconds::zero();

/// Cheap to copy, and owns nothing in the browser. It may outlive its object and its `Driver`:
/// calls then throw `BrowserError`.
class Remote {
 public:
  Remote(std::shared_ptr<Connection> connection, std::string guid);

  /// The result of `method`. The coroutine does not depend on this handle.
  [[nodiscard]] Async<Json> call(std::string method, Json params = Json::object(),
                                 Seconds timeout = DEFAULT_TIMEOUT) const;

  /// Like `call`, for a method whose result says nothing.
  [[nodiscard]] Async<> perform(std::string method, Json params = Json::object(),
                                Seconds timeout = DEFAULT_TIMEOUT) const;

  /// Closes the object, unless it has gone already.
  [[nodiscard]] Async<> close() const;

  /// The object that `reference`, a `{"guid": ...}` out of a result, stands for.
  [[nodiscard]] Remote at(const Json& reference) const;

  /// Oldest first.
  [[nodiscard]] std::vector<Remote> children(std::string_view type) const;

  [[nodiscard]] bool exists() const;
  /// What the driver has told of the object; good until the next suspension. Throws
  /// `BrowserError` when it has gone.
  [[nodiscard]] RemoteObject& state() const;

  [[nodiscard]] const std::string& guid() const { return _guid; }
  [[nodiscard]] Connection& connection() const { return *_connection; }

  bool operator==(const Remote&) const = default;

 private:
  std::shared_ptr<Connection> _connection;
  std::string _guid;
};

}  // namespace tavrel::browser
