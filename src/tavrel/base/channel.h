/// Keeps a program's standard input and output for its own protocol.
#pragma once

#include <cstddef>

#include "tavrel/base/descriptor.h"

namespace tavrel {

/// The most bytes that a worker's reply may have before its line feed.
inline constexpr std::size_t WORKER_REPLY_LIMIT = 65536;

/// The environment variable in which a worker finds its caller's working directory, which may
/// differ from its own: what holds either is not for the worker to take away.
inline constexpr const char* CALLER_DIR_VARIABLE = "TAVREL_CALLER_DIR";

struct Channel {
  Descriptor input;
  Descriptor output;
};

/// Moves standard input and output to descriptors that no child inherits. From then on, whatever
/// else in the process reads standard input finds its end, and whatever prints goes to standard
/// error. Call it once, first thing.
Channel claim_standard_streams();

}  // namespace tavrel
