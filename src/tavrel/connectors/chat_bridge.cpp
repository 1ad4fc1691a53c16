#include "tavrel/connectors/chat_bridge.h"

#include "tavrel/base/arguments.h"
#include "tavrel/base/scope_exit.h"
#include "tavrel/base/text.h"

namespace tavrel::connectors {
namespace {

constexpr std::size_t LOGGED_MESSAGE_CHARS = 80;

}  // namespace

ChatBridge::ChatBridge(const ChatService& service, const assistant::GatewayState& gateway)
    : _service(&service), _responder(service, gateway) {}

Async<> ChatBridge::start() {
  const Logger& log = _service->log;
  if (_running) {
    log.info("{} already running", _service->bridge_name);
    co_return;
  }
  const auto connector = _responder.find_connector();
  if (!connector) {
    log.error("Cannot start {} — {} connector not available or not configured",
              _service->bridge_name, _service->name);
    co_return;
  }

  connector->set_message_handler(
      [service = _service, bridge = _lifeline.link()](std::string text, Json metadata) {
        return _enqueue(service, bridge, {std::move(text), std::move(metadata)});
      });
  log.info("Message handler registered");
  co_await connector->start();
  log.info("{}", _service->started_message);

  _running = true;
  _worker_task = Task(_process_queue(_lifeline.link()), std::string(_service->bridge_name));
  log.info("{} started — two-way messaging active", _service->bridge_name);
}

Async<> ChatBridge::stop() {
  _running = false;
  _message_done.set();
  _worker_task.cancel();
  co_await _worker_task.join();
  if (const auto connector = _responder.find_connector()) co_await connector->stop();
  _service->log.info("{} stopped", _service->bridge_name);
}

Async<> ChatBridge::wait_idle() {
  while (_running && (_processing || !_queue.empty())) {
    _message_done.clear();
    co_await _message_done.wait();
  }
}

Async<> ChatBridge::_enqueue(const ChatService* service, OwnerLink<ChatBridge> bridge,
                             ChatMessage message) {
  require_object(message.metadata, "metadata");
  service->log.info("Queuing {} message from {}: {}", service->name,
                    text_of(message.metadata, service->sender_key, "unknown"),
                    first_chars(message.text, LOGGED_MESSAGE_CHARS));
  if (bridge) bridge->_queue.push(std::move(message));
  co_return;
}

Async<> ChatBridge::_process_queue(OwnerLink<ChatBridge> bridge) {
  // Copies, because an answer under way when the bridge is destroyed unwinds after it has gone.
  const Responder responder = bridge->_responder;
  const Logger log = bridge->_service->log;

  log.info("Queue processor started");
  while (true) {
    const ChatMessage message = co_await bridge->_queue.pop();
    log.info("Processing queued message: {}", first_chars(message.text, LOGGED_MESSAGE_CHARS));
    bridge->_processing = true;
    const ScopeExit done([&] {
      if (!bridge) return;
      bridge->_processing = false;
      bridge->_message_done.set();
    });
    if (!co_await responder.respond(message) && bridge) ++bridge->_unanswered;
  }
}

}  // namespace tavrel::connectors
