/// What a skill's script may call: the `ctx` of its `run`, and the page that `ctx` opens.
#pragma once

#include <string>

namespace tavrel::skarn {

/// One line for each operation of `ctx` and of its page, with the parameters and defaults of its
/// binding and what it does and gives. Starts the interpreter if need be. Throws
/// `std::logic_error` for an operation that is bound but not described here, or described but not
/// bound, so that the help never drifts from what a script gets.
std::string context_help();

}  // namespace tavrel::skarn
