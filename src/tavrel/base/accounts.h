/// The system's accounts, looked up in a way that also holds in a statically linked program.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tavrel {

/// The home directory of the account named `user`, or none when there is no such account.
std::optional<std::filesystem::path> home_of_account(const std::string& user);

/// The home directory of the account with the number `uid`, or none.
std::optional<std::filesystem::path> home_of_account(uid_t uid);

}  // namespace tavrel
