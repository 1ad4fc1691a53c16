/// Runs Python code that the model wrote: in this process, with its rights, and without a sandbox.
///
/// Each function gives a whole reply. That of a run holds the code's `output`, `errors` and
/// `return_value`; an exception, `KeyboardInterrupt` included, gives a failure with its class,
/// message and traceback instead. Code that asks to exit (`sys.exit`, `raise SystemExit`) ends
/// there, and the process goes on serving: with status 0 or none the run succeeds with a null
/// `return_value`; with any other the failure "The script exited with status <status>" keeps
/// what the code printed as its `result`.
///
/// `args` is an object, which may be empty.
#pragma once

#include <string_view>

#include "tavrel/base/json.h"

namespace tavrel::ambrik {

/// Runs a file as the main program, with `args` as a global. Its value is what its `main` returns,
/// which is handed `args` unless they are empty; without a `main`, its global `result`.
Json run_script(std::string_view path, const Json& args);

/// Runs a text as the main program, with `args` as a global. Its value is its global `result`.
Json run_inline(std::string_view code, const Json& args);

/// Loads a file afresh as a module, and calls one function with `args` as keyword arguments.
Json run_function(std::string_view path, std::string_view function_name, const Json& args);

/// Tells whether `code` compiles. The reply is a success either way.
Json validate_script(std::string_view code);

}  // namespace tavrel::ambrik
