/// The tool worker: runs the Python scripts that the model wrote, and checks their syntax.

#include <string>
#include <string_view>

#include "tavrel/platform/python/interpreter.h"
#include "tavrel/workers/ambrik/scripts.h"
#include "tavrel/workers/serve.h"

namespace tavrel::ambrik {
namespace {

Json handle_command(std::string_view action, const Arguments& command) {
  const auto text = [&](std::string_view name) { return command.get<std::string>(name, ""); };
  const auto args = [&] {
    const Json& given = member(command.json(), "args");
    return given.is_null() ? Json::object() : require_object(given, "args");
  };

  if (action == "run_script") return run_script(text("path"), args());
  if (action == "run_inline") return run_inline(text("code"), args());
  if (action == "run_function") {
    const auto name = read_as<std::string>(command.get<Json>("function", "main"), "function_name");
    return run_function(text("path"), name, args());
  }
  if (action == "validate") return validate_script(text("code"));
  return workers::unknown_action(action);
}

}  // namespace
}  // namespace tavrel::ambrik

int main() {
  const int status = tavrel::workers::serve(tavrel::ambrik::handle_command);
  tavrel::python::finish();  // What a script wrote to a file that it left open is not lost.
  return status;
}
