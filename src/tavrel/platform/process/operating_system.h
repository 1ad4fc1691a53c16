/// Which operating system's branch a component takes. It is passed in, so that every branch can
/// be run anywhere.
#pragma once

#include <cstdint>

namespace tavrel {

enum class OperatingSystem : std::uint8_t { LINUX, MACOS, WINDOWS };

#if defined(_WIN32)
inline constexpr OperatingSystem THIS_SYSTEM = OperatingSystem::WINDOWS;
#elif defined(__APPLE__)
inline constexpr OperatingSystem THIS_SYSTEM = OperatingSystem::MACOS;
#else
inline constexpr OperatingSystem THIS_SYSTEM = OperatingSystem::LINUX;
#endif

}  // namespace tavrel
