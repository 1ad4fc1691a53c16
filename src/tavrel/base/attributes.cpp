/*
 * Copies extended attributes by listing the names on the source, then reading and setting them one
 * by one. The public overloads differ only in whether each side is a path or a descriptor, and
 * share one walk. Failures are passed over: a failed list copies nothing, and a failed read or
 * write loses just that attribute.
 */
#include "tavrel/base/attributes.h"

#include <linux/limits.h>
#include <sys/xattr.h>

#include <array>
#include <string_view>

namespace tavrel {

namespace {

/// Calls `set(name, value, size)` for each attribute that `list` and `get` give.
template <typename List, typename Get, typename Set>
void for_each_attribute(List list, Get get, Set set) {
  // Both buffers have the largest sizes that Linux allows, so no extra call is needed to ask for a
  // size first.
  std::array<char, XATTR_LIST_MAX> names;
  std::array<char, XATTR_SIZE_MAX> value;
  const ssize_t listed = list(names.data(), names.size());
  // The names lie end to end, each closed by a zero byte: after `user.a` the next begins 7 bytes
  // on. If `list` fails, its -1 ends the loop before the first round.
  for (const char* name = names.data(); name - names.data() < listed;
       name += std::string_view(name).size() + 1) {
    const ssize_t size = get(name, value.data(), value.size());
    if (size >= 0) set(name, value.data(), static_cast<std::size_t>(size));
  }
}

template <typename Set>
void for_each_attribute(const fs::path& from, Set set) {
  for_each_attribute(
      [&](char* names, std::size_t size) { return ::listxattr(from.c_str(), names, size); },
      [&](const char* name, char* value, std::size_t size) {
        return ::getxattr(from.c_str(), name, value, size);
      },
      set);
}

}  // namespace

void copy_attributes(const fs::path& from, const fs::path& to) {
  for_each_attribute(from, [&](const char* name, const char* value, std::size_t size) {
    ::setxattr(to.c_str(), name, value, size, 0);
  });
}

void copy_attributes(const fs::path& from, int to) {
  for_each_attribute(from, [&](const char* name, const char* value, std::size_t size) {
    ::fsetxattr(to, name, value, size, 0);
  });
}

void copy_attributes(int from, int to) {
  for_each_attribute([&](char* names, std::size_t size) { return ::flistxattr(from, names, size); },
                     [&](const char* name, char* value, std::size_t size) {
                       return ::fgetxattr(from, name, value, size);
                     },
                     [&](const char* name, const char* value, std::size_t size) {
                       ::fsetxattr(to, name, value, size, 0);
                     });
}

}  // namespace tavrel
