/// Waiting for any file descriptor without blocking the loop.
///
/// The descriptor is left as it is, blocking or not, and several coroutines may wait for the same
/// one. It must stay open while they do. All the waits together hold one descriptor.
#pragma once

#include "tavrel/base/async/async.h"

namespace tavrel {

/// Returns when a read would not block: there is data, the end of the input, or an error.
Async<> wait_readable(int fd);

/// Returns when a write would not block.
Async<> wait_writable(int fd);

}  // namespace tavrel
