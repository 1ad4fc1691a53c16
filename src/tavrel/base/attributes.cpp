#include "tavrel/base/attributes.h"

#include <linux/limits.h>
#include <sys/xattr.h>

#include <array>
#include <string_view>

namespace tavrel {

void copy_attributes(const fs::path& from, const fs::path& to) {
  std::array<char, XATTR_LIST_MAX> names;
  std::array<char, XATTR_SIZE_MAX> value;
  const ssize_t listed = ::listxattr(from.c_str(), names.data(), names.size());
  for (const char* name = names.data(); name - names.data() < listed;
       name += std::string_view(name).size() + 1) {
    const ssize_t size = ::getxattr(from.c_str(), name, value.data(), value.size());
    if (size >= 0) ::setxattr(to.c_str(), name, value.data(), static_cast<std::size_t>(size), 0);
  }
}

}  // namespace tavrel
