/// The system calls that start a child. Use it through `ChildProcess`.
#pragma once

#include <sys/types.h>

#include <array>

#include "tavrel/platform/process/command.h"

namespace tavrel {

/// Starts `command` as the leader of a new session and process group, with default signal
/// handling, and with `streams` as its three standard descriptors and no others. Its group is
/// killed when this process ends, unless the command may outlive the host.
///
/// Throws `std::system_error` when the program or the directory cannot be had, and `ValueError`
/// for a NUL in any text of the command.
pid_t launch(const Command& command, std::array<int, 3> streams);

}  // namespace tavrel
