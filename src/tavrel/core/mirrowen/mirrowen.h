/// Lets a model operate the computer until a task given in words is done.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavrel/core/mirrowen/event.h"
#include "tavrel/core/mirrowen/executor.h"
#include "tavrel/platform/process/runner.h"
#include "tavrel/platform/providers/messages.h"

namespace tavrel::mirrowen {

using EventHandler = std::function<Async<>(const HalveryEvent&)>;

/// Sends the task to the provider, carries out the computer, shell and editor calls of each reply,
/// and sends their results back, until a reply calls no tool.
///
/// Serves one task at a time, and must outlive it. Use from the loop's thread only.
class Mirrowen {
 public:
  static constexpr const char* DEFAULT_MODEL = "claude-sonnet-4-6";
  static constexpr int MAX_ITERATIONS = 50;
  /// The pause after each tool, in which the screen can catch up.
  static constexpr Seconds ACTION_DELAY = 500ms;

  /// Without an `executor` it works on this computer's desktop. Touches and sends nothing yet.
  explicit Mirrowen(std::string api_key, std::string model = DEFAULT_MODEL,
                    std::shared_ptr<Executor> executor = nullptr,
                    int max_iterations = MAX_ITERATIONS, ProcessRunner& runner = system_runner(),
                    Clock& clock = system_clock());

  /// `handler` is awaited for each event of every task, after those registered before it.
  void on_event(EventHandler handler) { _event_handlers.push_back(std::move(handler)); }

  Async<Json> get_tool_definitions();

  /// Runs the task and returns its last event: "done", "cancelled" or "error".
  ///
  /// Each event, the last one too, goes to the registered handlers and then to `consumer`, and the
  /// task waits for them. Their errors and the executor's are thrown; that, like a cancellation,
  /// abandons the task where it stands.
  Async<HalveryEvent> run_task(std::string user_message, EventHandler consumer = {});

  /// Asks the task to end before its next call of the model. The tools of the reply in hand still
  /// run; to interrupt them, cancel `run_task`.
  void stop() { _running = false; }

  [[nodiscard]] bool is_running() const { return _running; }

  /// The number of the iteration started last; it stays when the task has ended.
  [[nodiscard]] int iteration_count() const { return _iteration_count; }

 private:
  using Reply = std::vector<providers::ContentBlock>;

  /// These two give the event that ends the task.
  Async<HalveryEvent> _converse(std::string user_message);
  Async<std::optional<HalveryEvent>> _iterate(const providers::MessagesClient& client,
                                              const Json& tools);

  Async<> _use_tools(const Reply& reply);
  Async<> _emit(HalveryEvent event);

  std::string _api_key;
  std::string _model;
  std::shared_ptr<Executor> _executor;
  int _max_iterations;
  ProcessRunner* _runner;
  Clock* _clock;
  std::vector<EventHandler> _event_handlers;

  // Of the current task.
  EventHandler _consumer;
  Json _messages = Json::array();
  bool _running = false;
  int _iteration_count = 0;
};

}  // namespace tavrel::mirrowen
