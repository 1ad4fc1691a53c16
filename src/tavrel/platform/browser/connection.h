/// The conversation with the driver: calls and their replies, and the objects that it announces.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "tavrel/base/async/sync.h"
#include "tavrel/platform/browser/objects.h"
#include "tavrel/platform/browser/remote.h"

namespace tavrel::browser {

/// Knows nothing of pipes: its owner carries messages in with `receive` and out from
/// `next_outgoing`.
class Connection {
 public:
  /// The result of the call, or a `BrowserError`. Cancelling it aborts the work in the driver.
  Async<Json> call(std::string guid, std::string method, Json params, Seconds timeout);

  /// A call whose reply nobody waits for.
  void notify(const std::string& guid, const std::string& method, Json params = Json::object());

  void receive(Json message);

  /// Fails every waiting and every later call with `reason`. Only the first reason counts.
  void close(std::string reason);

  /// The next message for the driver; nothing once the connection is closed.
  Async<std::optional<Json>> next_outgoing() { return _outbox.pop(); }

  /// Waits until the objects may have changed.
  Async<> changed() { return _changed.wait(); }

  ObjectTree& objects() { return _objects; }

 private:
  struct Pending;

  std::string _send(const std::string& guid, const std::string& method, Json params,
                    Seconds timeout);
  void _announce_change();
  void _close_dialog(const Json& event);

  ObjectTree _objects;
  Event _changed;
  Queue<std::optional<Json>> _outbox;
  std::map<std::string, Pending*> _pending;  ///< By call id; each lives in its waiting coroutine.
  std::uint64_t _last_id = 0;
  std::optional<std::string> _closed_because;
};

}  // namespace tavrel::browser
