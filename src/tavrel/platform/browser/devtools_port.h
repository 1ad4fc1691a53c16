/// Who is behind a browser's DevTools port on the loopback interface, and whether it answers.
///
/// Any user of the computer may listen on such a port, and whoever does receives all that is typed
/// into the pages of a browser attached there: so attach only to a port of one's own.
#pragma once

#include <sys/types.h>

#include <vector>

#include "tavrel/base/async/clock.h"

namespace tavrel::browser {

/// The owners of the sockets that would take a connection to 127.0.0.1:`port`, from the kernel's
/// lists of TCP sockets of this network namespace, for IPv4 and IPv6. Empty when none listens.
/// Throws `std::system_error` when the lists cannot be read.
std::vector<uid_t> loopback_listeners(int port);

/// Whether 127.0.0.1:`port` answers a request for the DevTools version within `patience`. Refused,
/// silent or answering anything else, it does not.
Async<bool> answers_devtools(int port, Seconds patience, Clock& clock = system_clock());

}  // namespace tavrel::browser
