#include "tavrel/host/calls.h"

#include <fmt/format.h>

#include <vector>

#include "tavrel/base/text.h"

namespace tavrel::host {

std::string parameter_text(const Json& described) {
  std::string text =
      fmt::format("{} ({})", value_text(described["name"]), value_text(described["kind"]));
  if (described.contains("made")) {
    text += " = " + value_text(described["made"]);
  } else if (described.contains("default")) {
    text += " = " + dump_line(described["default"]);
  } else {
    text += ", required";
  }
  if (described.contains("note")) text += " — " + value_text(described["note"]);
  return text;
}

std::string actions_help(const Json& described, std::string_view indent) {
  std::string text;
  for (const Json& action : described) {
    std::vector<std::string> parameters;
    for (const Json& parameter : action["parameters"]) {
      parameters.push_back(parameter_text(parameter));
    }
    text += fmt::format("\n{}{}: {}", indent, value_text(action["name"]),
                        parameters.empty() ? "no parameters" : join(parameters, ", "));
  }
  return text;
}

std::string record_help(std::string_view intro, const Json& described) {
  std::string text(intro);
  for (const Json& field : described) text += "\n  " + parameter_text(field);
  return text;
}

bool is_failure_record(const Json& result) { return member(result, "success") == false; }

bool is_refusal(const Json& result) {
  return (result.is_array() && !result.empty() ? result.front() : result) == false;
}

bool is_missing(const Json& result) { return result.is_null() || is_failure_record(result); }

Async<Json> Operation::prepare(Json arguments) const {
  require_object(arguments, "args");
  if (!takes_any_arguments) refuse_slips(arguments, {}, known_keys(parameters));
  return bind(arguments);
}

}  // namespace tavrel::host
