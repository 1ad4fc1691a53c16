#include "tavrel/skills/skarn/runner.h"

#include "tavrel/base/arguments.h"
#include "tavrel/base/async/flow.h"
#include "tavrel/base/numbers.h"
#include "tavrel/base/scope_exit.h"
#include "tavrel/platform/python/asyncio.h"
#include "tavrel/platform/python/children.h"
#include "tavrel/platform/python/code.h"
#include "tavrel/platform/python/exceptions.h"
#include "tavrel/platform/python/interpreter.h"
#include "tavrel/platform/python/signals.h"
#include "tavrel/skills/skarn/bindings.h"
#include "tavrel/skills/skarn/places.h"
#include "tavrel/skills/skarn/script.h"

namespace tavrel::skarn {
namespace {

PythonSkillResult refused(std::string skill_name, std::string reason) {
  return {.success = false, .skill_name = std::move(skill_name), .error = std::move(reason)};
}

std::vector<std::string> files_in(const fs::path& directory) {
  std::vector<std::string> files;
  if (!fs::exists(directory)) return files;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    std::error_code unreadable;
    if (entry.is_regular_file(unreadable)) files.push_back(entry.path().string());
  }
  return files;
}

/// The script's "success" as it gave it, unless its JSON form would be judged otherwise than Python
/// judges the value itself, as the text of a value that JSON cannot hold would: then Python's
/// truth.
Json success_of(py::handle value, const Json& as_json) {
  const bool truth = python::truth_of(value);
  const bool kept_its_kind = as_json.is_string() == py::isinstance<py::str>(value);
  return kept_its_kind && is_truthy(as_json) == truth ? as_json : Json(truth);
}

/// One run of a script, from its loading to its result.
struct Run {
  std::shared_ptr<TavrelContext> context;
  /// As it was given, and the file that it names.
  std::string script_path;
  fs::path script;
  Json params;
  Moment started;
  const Clock* clock;

  [[nodiscard]] Async<PythonSkillResult> execute() const {
    python::Shared module;
    const ScopeExit flush([&] {
      if (!module) return;
      const python::Gil gil;
      flush_open_files(*module);
    });
    try {
      std::optional<Refusal> refusal;
      const python::Shared returned =
          co_await python::await_in_task([&] { return begin(module, refusal); });
      co_return refusal ? refused(context->skill_name(), refusal->reason) : completed(*returned);
    } catch (const py::error_already_set& error) {
      co_return raised(error);
    } catch (const std::system_error& error) {
      co_return failed("OSError", error.what(), error.what());
    }
  }

  /// The coroutine of the script's `run`; None, with `refusal` set, when the file is no skill.
  py::object begin(python::Shared& module, std::optional<Refusal>& refusal) const {
    python::keep_children();
    python::keep_host_signals();
    const py::object ctx = expose(context);
    const auto made = python::make_module("tavrel_skill_" + context->skill_name(), script);
    if (!made) {
      refusal = Refusal{"Failed to load module from " + script_path};
      return py::none();
    }
    module = python::share(*made);
    const auto entry = load_script(*module, script);
    if (std::holds_alternative<Refusal>(entry)) {
      refusal = std::get<Refusal>(entry);
      return py::none();
    }
    context->log("Starting skill: " + context->skill_name());
    return std::get<py::object>(entry)(ctx, python::to_python(params));
  }

  [[nodiscard]] PythonSkillResult completed(const py::object& returned) const {
    const python::Gil gil;
    const bool is_mapping = py::isinstance<py::dict>(returned);
    const Json result =
        is_mapping ? python::to_json(returned) : Json{{"result", python::text_of(returned)}};
    Json success = true;
    if (const auto mapping = py::reinterpret_borrow<py::dict>(returned);
        is_mapping && mapping.contains("success")) {
      success = success_of(mapping["success"], member(result, "success"));
    }
    return {.success = std::move(success),
            .skill_name = context->skill_name(),
            .result = result,
            .logs = context->get_logs(),
            .duration = clock->monotonic() - started,
            .output_files = files_in(context->output_dir())};
  }

  [[nodiscard]] PythonSkillResult raised(const py::error_already_set& error) const {
    const python::Gil gil;
    const py::object exception = python::exception_of(error);
    const std::string kind = python::class_name(exception);
    const std::string message = python::message_of(exception);
    if (!python::is_ordinary(exception)) throw ScriptExit(kind + ": " + message);
    return failed(kind, message, python::traceback_of(exception));
  }

  [[nodiscard]] PythonSkillResult failed(const std::string& kind, const std::string& message,
                                         const std::string& traceback) const {
    context->log("FATAL ERROR: " + message);
    LOG.error("Python skill {} failed:\n{}", context->skill_name(), traceback);
    return {.success = false,
            .skill_name = context->skill_name(),
            .error = kind + ": " + message,
            .logs = context->get_logs(),
            .duration = clock->monotonic() - started};
  }
};

}  // namespace

Json PythonSkillResult::to_dict() const {
  return {{"success", success},
          {"skill_name", skill_name},
          {"result", result},
          {"error", error},
          {"logs", logs},
          {"duration_seconds", round_to(duration.count(), 2)},
          {"output_files", output_files}};
}

Async<PythonSkillResult> PythonSkillRunner::run(std::string skill_name, Json params,
                                                std::optional<std::string> script_path) const {
  require_object(params, "params");
  const Moment started = _clock->monotonic();
  if (const auto problem = skill_name_problem(skill_name)) co_return refused(skill_name, *problem);

  const std::string path = script_path.value_or(path_text(skills_dir() / (skill_name + ".py")));
  std::error_code unreachable;
  if (path.find('\0') != std::string::npos || !fs::exists(to_path(path), unreachable)) {
    co_return refused(skill_name, "Script not found: " + path);
  }

  const Run script{.context = std::make_shared<TavrelContext>(skill_name, nullptr, _llm_model,
                                                              system_runner(), *_clock),
                   .script_path = path,
                   .script = to_path(path),
                   .params = std::move(params),
                   .started = started,
                   .clock = _clock};
  co_return co_await finally(script.execute(), script.context->cleanup());
}

Async<> stop_script_tasks() { return python::cancel_asyncio_tasks(); }

}  // namespace tavrel::skarn
