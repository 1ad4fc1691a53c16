/// The host's own signals, out of reach of the Python code that it runs.
#pragma once

namespace tavrel::python {

/// From now on Python code in this process cannot set how SIGINT, SIGTERM or SIGHUP are handled:
/// `signal.signal` and what calls it, such as asyncio's `add_signal_handler`, and
/// `faulthandler.register` raise `ValueError` for them. Those signals ask the host to end, which a
/// handler or `SIG_IGN` from a script would have it ignore. The other signals are the script's to
/// use. The guard is the C function behind `_signal.signal` and `faulthandler.register` themselves,
/// in every instance of their modules, so Python code can reach no setter beside them; only
/// `ctypes` can. Idempotent; needs a `Gil`. Throws `std::logic_error` when either is not the kind
/// of C function that it guards.
void keep_host_signals();

}  // namespace tavrel::python
