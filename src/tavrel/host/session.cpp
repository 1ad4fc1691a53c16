#include "tavrel/host/session.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <system_error>

#include "tavrel/base/async/flow.h"
#include "tavrel/base/async/loop.h"
#include "tavrel/base/async/sync.h"
#include "tavrel/base/async/task.h"
#include "tavrel/base/errors.h"
#include "tavrel/base/log.h"
#include "tavrel/base/text.h"
#include "tavrel/host/components.h"
#include "tavrel/host/ending.h"
#include "tavrel/platform/process/streams.h"

namespace tavrel::host {
namespace {

constexpr Logger LOG{"tavrel.host"};

/// The members of a line of a batch.
constexpr std::array<KnownKey, 3> LINE_KEYS{
    {{.key = "id"}, {.key = "call", .needed = true}, {.key = "args"}}};

Json error_line(const std::exception& error) { return {{"error", error_text(error)}}; }

/// The `id` of a line that is a record with one, else null.
Json id_of(std::string_view line) {
  try {
    return member(parse_json(line), "id");
  } catch (const ValueError&) {
    return nullptr;
  }
}

/// "Unknown <what> '<name>'", with the nearest of `names` if one is near.
std::string unknown(std::string_view what, std::string_view name,
                    const std::vector<std::string>& names) {
  const std::vector<std::string_view> candidates(names.begin(), names.end());
  const std::string error = fmt::format("Unknown {} '{}'", what, name);
  const auto hint = did_you_mean(name, candidates);
  return hint ? fmt::format("{}: {}", error, *hint) : error;
}

Async<> answer_into(Async<Json> answering, Json& answer) { answer = co_await std::move(answering); }

}  // namespace

Session::Session(Descriptor output)
    : _output(std::move(output)),
      _components(all_components([this](std::string_view component, const Json& data) {
        print(dump_line({{"event", component}, {"data", data}}));
      })) {}

const Component& Session::component(std::string_view name) const {
  const auto found = std::ranges::find(_components, name, &Component::name);
  if (found != _components.end()) return *found;
  std::vector<std::string> names;
  for (const Component& owner : _components) names.push_back(owner.name);
  throw ValueError(unknown("component", name, names));
}

const Operation& Session::operation(std::string_view call) const {
  std::vector<std::string> calls;
  for (const Component& owner : _components) {
    for (const Operation& candidate : owner.operations) {
      if (owner.name + "." + candidate.name == call) return candidate;
      calls.push_back(owner.name + "." + candidate.name);
    }
  }
  throw ValueError(unknown("call", call, calls));
}

int Session::call_once(std::string_view call, Json arguments) {
  const Operation& called = operation(call);
  return _run(_call_once(called, called.prepare(std::move(arguments))));
}

int Session::batch(Descriptor input, bool echo) { return _run(_batch(std::move(input), echo)); }

void Session::print(const std::string& text) {
  if (_output_lost) return;
  try {
    write_all(_output.get(), text + '\n', "standard output");
  } catch (const std::system_error& error) {
    LOG.warning("{}", error_text(error));
    _output_lost = true;
    _failed = true;
    if (_ending != nullptr) _ending->output_lost();
  }
}

Async<> Session::_call_once(const Operation& operation, Async<Json> call) {
  ++_calls_in_flight;
  const Json result = co_await std::move(call);
  --_calls_in_flight;
  _failed = operation.fails_when(result);
  print(dump_indented(result));
  if (operation.keeps_running && !_failed) co_await Wakeup().wait();
}

Async<> Session::_batch(Descriptor input, bool echo) {
  StreamReader lines(std::move(input));
  TaskGroup side_by_side;
  while (const std::optional<std::string> line = co_await lines.read_line()) {
    if (trim(*line).empty()) continue;
    if (echo) print("\n> " + *line);
    if (const Json id = id_of(*line); !id.is_null()) {
      side_by_side.start(_answer_with_id(*line, id), "batch call");
      continue;
    }
    ++_calls_in_flight;
    Json answer;
    co_await answer_into(guarded(_answer(*line), error_line), answer);
    --_calls_in_flight;
    _failed |= answer.contains("error");
    print(dump_line(answer));
    co_await yield_now();  // Lines that are already buffered must not keep a signal waiting.
  }
  // The end of the input says only that no more calls are coming.
  co_await side_by_side.join();
  co_await _settle();
  _ending->begin("the end of input");
}

Async<> Session::_settle() {
  LOG.info("The input has ended: waiting for the work that the calls started");
  std::vector<Async<>> settling;
  for (const Component& owner : _components) {
    if (owner.settle) settling.push_back(_settle(owner));
  }
  co_await when_all(std::move(settling));
}

Async<> Session::_settle(const Component& owner) {
  try {
    if (!co_await owner.settle()) _failed = true;
  } catch (const std::exception& error) {
    LOG.error("The work that {} was given did not end well: {}", owner.name, error.what());
    _failed = true;
  }
}

Async<> Session::_answer_with_id(std::string line, Json id) {
  ++_calls_in_flight;
  const Json answer = co_await guarded(_answer(line), error_line);
  --_calls_in_flight;
  _failed |= answer.contains("error");
  Json numbered = {{"id", std::move(id)}};
  numbered.update(answer);
  print(dump_line(numbered));
}

Async<Json> Session::_answer(std::string_view line) {
  Json request;
  try {
    request = parse_json(line);
  } catch (const ValueError& error) {
    throw ValueError(fmt::format("Invalid JSON: {}", error_text(error)));
  }
  const Arguments fields(request, "line");
  refuse_slips(request, {}, LINE_KEYS);
  const Operation& called = operation(fields.get<std::string>("call"));

  Json answer;
  answer["result"] = co_await called.prepare(fields.get<Json>("args", Json::object()));
  _failed |= called.fails_when(answer["result"]);
  co_return answer;
}

Async<> Session::_shut_down() {
  for (auto owner = _components.rbegin(); owner != _components.rend(); ++owner) {
    try {
      if (owner->shut_down) co_await owner->shut_down();
    } catch (const std::exception& error) {
      LOG.error("Could not stop {}: {}", owner->name, error.what());
      _failed = true;
    }
  }
  _components.clear();
}

void Session::_hurry() {
  for (const Component& owner : _components) {
    if (owner.hurry) owner.hurry();
  }
}

int Session::_run(Async<> work) {
  const Wakeup interrupted;
  Ending ending(_output.get(), [this, interrupted] {
    _failed = true;  // Whatever was in hand is cut off.
    _hurry();
    interrupted.fire();
  });
  _ending = &ending;

  std::exception_ptr wrong_usage;
  try {
    run(run_unless(std::move(work), interrupted.wait()));
    if (_calls_in_flight > 0) throw std::runtime_error("Interrupted before the call had ended");
  } catch (const TypeError&) {
    wrong_usage = std::current_exception();  // Found by the call itself, as a value's kind.
  } catch (const std::exception& error) {
    report("tavrel: " + error_text(error));
    _failed = true;
  }
  run(_shut_down());
  // What the components' destructors cancelled still has to unwind, and to take its children along.
  if (!drain_tasks(10s)) LOG.warning("Some tasks did not end");
  _ending = nullptr;
  _ended_by = ending.close();
  if (wrong_usage) std::rethrow_exception(wrong_usage);
  return static_cast<int>(_failed ? ExitStatus::FAILED : ExitStatus::OK);
}

}  // namespace tavrel::host
