/// Looks at the system's processes, to show that none was left behind.
#pragma once

#include <sys/types.h>

#include "tavrel/base/paths.h"

namespace tavrel::test {

/// Whether the process exists and has not ended.
bool is_running(pid_t pid);

/// Drives the loop until a script has written its line of `echo $$ > path`, and gives the number.
pid_t wait_for_pid(const fs::path& path);

}  // namespace tavrel::test
