# Installs the headers and the CMake package. Libraries and programs are installed where they are
# declared. Every path is relative, so the installed tree may be moved.

include(CMakePackageConfigHelpers)

set(package_dir lib/cmake/Tavrel)

install(DIRECTORY src/tavrel DESTINATION include
  FILES_MATCHING PATTERN "*.h" PATTERN host EXCLUDE)
install(EXPORT Tavrel NAMESPACE Tavrel:: FILE TavrelTargets.cmake DESTINATION ${package_dir})

write_basic_package_version_file(TavrelConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES
  cmake/Compiler.cmake
  cmake/Dependencies.cmake
  cmake/TavrelConfig.cmake
  ${PROJECT_BINARY_DIR}/TavrelConfigVersion.cmake
  DESTINATION ${package_dir})
