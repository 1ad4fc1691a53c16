/*
 * Runs coroutines on the event loop independently of whoever started them. A task's constructor
 * posts a launch, which spawns the body, and `finish` records how it ended and runs the callbacks
 * that joins and groups registered. The shared `State` outlives the `Task` handle, so a cancelled
 * coroutine can still unwind after its owner is gone.
 */
#include "tavrel/base/async/task.h"

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <list>
#include <vector>

#include "tavrel/base/async/clock.h"
#include "tavrel/base/async/loop.h"
#include "tavrel/base/async/sync.h"
#include "tavrel/base/log.h"

namespace tavrel {

namespace asio = boost::asio;

namespace {

constexpr Logger LOG{"tavrel.tasks"};

std::size_t unfinished_tasks = 0;

void log_failure(const std::string& name, const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Cancelled&) {
    LOG.debug("{} was cancelled", name);
  } catch (const std::exception& failure) {
    LOG.error("{} failed: {}", name, failure.what());
  } catch (...) {
    LOG.error("{} failed", name);
  }
}

}  // namespace

struct Task::State {
  explicit State(std::string task_name) : name(std::move(task_name)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (error && !collected) log_failure(name, error);
  }

  static Async<> drive(Async<> body) {
    // Asio would throw an ordinary error at a cancelled coroutine; our waits throw `Cancelled`.
    co_await asio::this_coro::throw_if_cancelled(false);
    co_await std::move(body);
  }

  /// Not made with `bind_cancellation_slot`: for that, Asio delivers a cancellation from outside
  /// the loop late, through a pointer that may dangle by then.
  struct Completion {
    using cancellation_slot_type = asio::cancellation_slot;
    [[nodiscard]] cancellation_slot_type get_cancellation_slot() const {
      return state->signal.slot();
    }
    void operator()(std::exception_ptr ending) const { state->finish(std::move(ending)); }

    // Keeps the state, and with it the signal that the slot belongs to, alive until the coroutine
    // has ended.
    std::shared_ptr<State> state;
  };

  void finish(std::exception_ptr ending) {
    --unfinished_tasks;
    // Set before the callbacks run: a group's callback destroys its `Task`, whose `cancel` must
    // then find nothing to do. Emptying the list also breaks the cycle between a group's state,
    // its tasks and their callbacks.
    done = true;
    error = std::move(ending);
    for (const auto& callback : std::exchange(callbacks, {})) callback();
  }

  std::string name;
  asio::cancellation_signal signal;
  bool cancelled = false;
  bool done = false;
  std::exception_ptr error;
  bool collected = false;
  std::vector<std::function<void()>> callbacks;
};

Task::Task(Async<> body, std::string name) : _state(std::make_shared<State>(std::move(name))) {
  // `post` gets a copy of this lambda while the body is moved on, hence the shared pointer.
  const auto launch = [state = _state, kept = std::make_shared<Async<>>(std::move(body))] {
    if (state->cancelled) {
      state->finish(std::make_exception_ptr(Cancelled{}));
      return;
    }
    asio::co_spawn(event_loop(), State::drive(std::move(*kept)), State::Completion{state});
  };
  ++unfinished_tasks;
  post(launch);
}

Task& Task::operator=(Task&& other) noexcept {
  cancel();
  _state = std::move(other._state);
  return *this;
}

void Task::cancel() const noexcept {
  if (done() || std::exchange(_state->cancelled, true)) return;
  // Before the launch this reaches nobody; the flag set above then makes the launch end the task
  // with `Cancelled`.
  _state->signal.emit(asio::cancellation_type::terminal);
}

bool Task::done() const { return !_state || _state->done; }

void Task::on_done(std::function<void()> callback) const {
  if (done()) {
    callback();
  } else {
    _state->callbacks.push_back(std::move(callback));
  }
}

Async<> Task::join() const {
  const Wakeup ended;
  // Registered by the call itself, not at the first await. The callback holds only the wakeup, so
  // the wait may outlast the `Task` object.
  on_done([ended] { ended.fire(); });
  return ended.wait();
}

void Task::rethrow() const {
  if (!_state || !_state->error) return;
  _state->collected = true;
  std::rethrow_exception(_state->error);
}

struct TaskGroup::State {
  std::list<Task> tasks;
  Event drained;

  static Async<> join(std::shared_ptr<State> state) {
    while (!state->tasks.empty()) co_await state->drained.wait();
  }
};

TaskGroup::TaskGroup() : _state(std::make_shared<State>()) {}

TaskGroup::~TaskGroup() { cancel(); }

void TaskGroup::start(Async<> body, std::string name) {
  // A flag left set by an earlier batch would let `join` go round without ever sleeping, and the
  // tasks would get no turn.
  _state->drained.clear();
  const auto task = _state->tasks.emplace(_state->tasks.end(), std::move(body), std::move(name));
  // The list keeps this iterator valid while other tasks come and go. The body cannot have ended
  // yet, since its launch was only posted.
  task->on_done([state = _state, task] {
    state->tasks.erase(task);
    if (state->tasks.empty()) state->drained.set();
  });
}

void TaskGroup::cancel() {
  for (const Task& task : _state->tasks) task.cancel();
}

Async<> TaskGroup::join() const { return State::join(_state); }

std::size_t TaskGroup::size() const { return _state->tasks.size(); }

bool drain_tasks(Seconds limit) {
  const Task deadline(sleep_for(limit));
  // The deadline is itself a task, so 1 means that only it is left: with two others unwinding, the
  // count falls from 3 to 1. It is then ended too, so that 0 means all are done.
  run_until([&] { return deadline.done() || unfinished_tasks == 1; });
  deadline.cancel();
  run_until([&] { return deadline.done(); });
  return unfinished_tasks == 0;
}

void detail::run(Async<> body) {
  const Task task(std::move(body));
  run_until([&] { return task.done(); });
  task.rethrow();
}

}  // namespace tavrel
