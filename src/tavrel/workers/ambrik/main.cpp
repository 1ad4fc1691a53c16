/// The tool worker: runs the Python scripts that the model wrote, and checks their syntax.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrel/base/fields.h"
#include "tavrel/platform/python/interpreter.h"
#include "tavrel/workers/ambrik/scripts.h"
#include "tavrel/workers/serve.h"

namespace tavrel::ambrik {
namespace {

using workers::action;

/// Null stands for no arguments.
Json arguments(const std::optional<Json>& given) { return given.value_or(Json::object()); }

struct Script {
  std::string path;
  std::optional<Json> args;

  static constexpr auto fields() {
    return RecordFields{
        ARGUMENTS, field("path", &Script::path).needed(),
        object_field("args", &Script::args)
            .noted("the script's global args, {} when not given, and given to main(args) too "
                   "when not empty; sys.argv is ['']")};
  }
};

struct Inline {
  std::string code;
  std::optional<Json> args;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("code", &Inline::code).needed(),
                        object_field("args", &Inline::args)
                            .noted("the code's global args, {} when not given; the code's "
                                   "result variable is the answer")};
  }
};

struct Call {
  std::string path;
  std::string function = "main";
  std::optional<Json> args;

  static constexpr auto fields() {
    return RecordFields{
        ARGUMENTS, field("path", &Call::path).needed(),
        CodedField<Call, std::string>{.key = "function",
                                      .member = &Call::function,
                                      .write = [](const std::string& name) { return Json(name); },
                                      // The error names what the function is: its name.
                                      .read =
                                          [](const Json& value, const std::string& /*path*/) {
                                            return read_as<std::string>(value, "function_name");
                                          },
                                      .kind = "text"},
        object_field("args", &Call::args).noted("the function's keyword arguments")};
  }
};

struct Check {
  std::string code;

  static constexpr auto fields() {
    return RecordFields{ARGUMENTS, field("code", &Check::code).needed()};
  }
};

const std::vector<workers::Action> ACTIONS = {
    action<Script>("run_script",
                   [](const Script& c) { return run_script(c.path, arguments(c.args)); }),
    action<Inline>("run_inline",
                   [](const Inline& c) { return run_inline(c.code, arguments(c.args)); }),
    action<Call>("run_function",
                 [](const Call& c) { return run_function(c.path, c.function, arguments(c.args)); }),
    action<Check>("validate", [](const Check& c) { return validate_script(c.code); }),
};

}  // namespace
}  // namespace tavrel::ambrik

int main() {
  const int status = tavrel::workers::serve(tavrel::ambrik::ACTIONS);
  tavrel::python::finish();  // What a script wrote to a file that it left open is not lost.
  return status;
}
