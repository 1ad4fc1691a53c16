#include "tavrel/base/fields.h"

#include <cmath>

namespace tavrel {

void require_whole_number(const Json& value, std::string_view path) {
  if (!value.is_number() || std::fmod(value.get<double>(), 1) != 0) {
    throw_wrong_kind(path, "an integer", value);
  }
}

}  // namespace tavrel
