/// Random identifiers for tasks, workers and jobs.
#pragma once

#include <cstddef>
#include <string>

namespace tavrel {

/// `length` random lower-case hexadecimal digits.
std::string random_id(std::size_t length);

}  // namespace tavrel
