/// The tool worker: runs the Python scripts that the model wrote, and checks their syntax.

#include <string>
#include <string_view>
#include <vector>

#include "tavrel/platform/python/interpreter.h"
#include "tavrel/workers/ambrik/scripts.h"
#include "tavrel/workers/serve.h"

namespace tavrel::ambrik {
namespace {

using workers::Action;
using workers::Parameter;

std::string text(const Arguments& command, std::string_view name) {
  return command.get<std::string>(name);
}

/// Null stands for no arguments.
Json arguments(const Arguments& command) {
  const Json& given = command.get<Json>("args");
  return given.is_null() ? Json::object() : require_object(given, "args");
}

const Parameter PATH{"path", "text", ""};
const Parameter CODE{"code", "text", ""};
const Parameter ARGS{"args", "object or null", nullptr};

const std::vector<Action> ACTIONS = {
    {"run_script",
     {PATH, ARGS},
     [](const Arguments& c) { return run_script(text(c, "path"), arguments(c)); }},
    {"run_inline",
     {CODE, ARGS},
     [](const Arguments& c) { return run_inline(text(c, "code"), arguments(c)); }},
    {"run_function",
     {PATH, {"function", "text", "main"}, ARGS},
     [](const Arguments& c) {
       const auto name = read_as<std::string>(c.get<Json>("function"), "function_name");
       return run_function(text(c, "path"), name, arguments(c));
     }},
    {"validate", {CODE}, [](const Arguments& c) { return validate_script(text(c, "code")); }},
};

}  // namespace
}  // namespace tavrel::ambrik

int main() {
  const int status = tavrel::workers::serve(tavrel::ambrik::ACTIONS);
  tavrel::python::finish();  // What a script wrote to a file that it left open is not lost.
  return status;
}
