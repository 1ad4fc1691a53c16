#include "tavrel/platform/browser/connection.h"

#include "tavrel/base/scope_exit.h"
#include "tavrel/base/text.h"

namespace tavrel::browser {
namespace {

/// The driver's message, and its account of what it tried. The step that quotes the text for a
/// field is left out, since that may be a password and errors end up in logs.
std::string error_text(const Json& reply) {
  const Json& error = reply.at("error");
  const Json& message = member(member(error, "error"), "message");
  std::string text = value_text(message.is_null() ? error : message);

  std::string steps;
  for (const Json& step : member(reply, "log")) {
    const std::string line = value_text(step);
    if (!trim_start(line).starts_with("- fill(")) steps += "\n" + line;
  }
  return steps.empty() ? text : text + "\nCall log:" + steps;
}

}  // namespace

struct Connection::Pending {
  Wakeup answered;
  std::optional<Json> reply;
};

Async<Json> Connection::call(std::string guid, std::string method, Json params, Seconds timeout) {
  if (_closed_because) throw BrowserError(*_closed_because);

  Pending pending;
  const std::string id = _send(guid, method, std::move(params), timeout);
  _pending.emplace(id, &pending);
  const ScopeExit forget([&] {
    _pending.erase(id);
    if (!pending.reply) notify(guid, "__abort__", {{"id", id}, {"reason", "Cancelled"}});
  });
  co_await pending.answered.wait();

  if (!pending.reply) throw BrowserError(_closed_because.value_or(""));
  if (pending.reply->contains("error")) throw BrowserError(error_text(*pending.reply));
  co_return std::move((*pending.reply)["result"]);
}

void Connection::notify(const std::string& guid, const std::string& method, Json params) {
  if (!_closed_because) _send(guid, method, std::move(params), DEFAULT_TIMEOUT);
}

void Connection::receive(Json message) {
  if (_closed_because) return;
  if (!message.contains("id")) {
    _objects.apply(message);
    _close_dialog(message);
    _announce_change();
  } else if (const auto call = _pending.find(message["id"]); call != _pending.end()) {
    call->second->reply.emplace(std::move(message));
    call->second->answered.fire();
  }
}

void Connection::close(std::string reason) {
  if (_closed_because) return;
  _closed_because = std::move(reason);
  _outbox.push(std::nullopt);
  _objects.clear();
  _announce_change();
  for (const auto& [id, pending] : _pending) pending->answered.fire();
}

std::string Connection::_send(const std::string& guid, const std::string& method, Json params,
                              Seconds timeout) {
  std::string id = std::to_string(++_last_id);
  _outbox.push(
      std::make_optional<Json>(Json{{"id", id},
                                    {"guid", guid},
                                    {"method", method},
                                    {"params", std::move(params)},
                                    {"metadata", {{"timeout", milliseconds_of(timeout)}}}}));
  return id;
}

void Connection::_close_dialog(const Json& event) {
  // The driver closes a dialog itself, unless it was asked to pass on those of the context: then
  // it waits, and so does the page, for an answer. Ours get the driver's; others' are the user's.
  const Json& params = member(event, "params");
  if (event.at("method") != "__create__" || member(params, "type") != "Dialog") return;
  const Json& dialog = params.at("initializer");
  const Json& page = member(member(dialog, "page"), "guid");
  if (!page.is_string() || _objects.find(page) == nullptr || !_objects.find(page)->ours) return;
  notify(params.at("guid"), member(dialog, "type") == "beforeunload" ? "accept" : "dismiss");
}

void Connection::_announce_change() {
  _changed.set();
  _changed.clear();
}

}  // namespace tavrel::browser
