/*
 * Gives a driver object's guid, paired with a shared connection, its calls and lookups. `perform`
 * and `close` both pass through `call`, whose work is done by a free coroutine, while the lookups
 * ask the connection's object table afresh each time and so follow what it currently holds.
 */
#include "tavrel/platform/browser/remote.h"

#include "tavrel/platform/browser/connection.h"

namespace tavrel::browser {
namespace {

// Takes the handle by value, so the coroutine's frame has its own share of the connection and its
// own guid while suspended. A member coroutine would hold only `this`.
Async<Json> call_on(Remote object, std::string method, Json params, Seconds timeout) {
  co_return co_await object.connection().call(object.guid(), std::move(method), std::move(params),
                                              timeout);
}

Async<> ignoring_result(Async<Json> call) { co_await std::move(call); }

}  // namespace

Remote::Remote(std::shared_ptr<Connection> connection, std::string guid)
    : _connection(std::move(connection)), _guid(std::move(guid)) {}

Async<Json> Remote::call(std::string method, Json params, Seconds timeout) const {
  return call_on(*this, std::move(method), std::move(params), timeout);
}

Async<> Remote::perform(std::string method, Json params, Seconds timeout) const {
  return ignoring_result(call(std::move(method), std::move(params), timeout));
}

// Uses `this` again after the call has failed, so the handle must live until the coroutine ends.
Async<> Remote::close() const {
  try {
    co_await perform("close");
  } catch (const BrowserError&) {
    // If the object has left the table, closing has reached its goal; otherwise the error is real.
    if (exists()) throw;
  }
}

Remote Remote::at(const Json& reference) const { return {_connection, reference.at("guid")}; }

std::vector<Remote> Remote::children(std::string_view type) const {
  std::vector<Remote> found;
  for (std::string& guid : _connection->objects().children(_guid, type)) {
    found.emplace_back(_connection, std::move(guid));
  }
  return found;
}

bool Remote::exists() const { return _connection->objects().find(_guid) != nullptr; }

RemoteObject& Remote::state() const { return _connection->objects().get(_guid); }

}  // namespace tavrel::browser
