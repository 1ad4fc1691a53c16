# Installs the headers and the CMake package. Libraries and programs are installed where they are
# declared. Every path is relative, so the installed tree may be moved.

include(CMakePackageConfigHelpers)

set(package_dir lib/cmake/Tavrel)

# tavrel_public_headers(<variable>): the headers that the `tavrel` program and the examples
# include, and those that these include in turn, as paths below src/. The program calls every
# component, so these are all that a host needs; the rest belong to the libraries' own sources.
function(tavrel_public_headers variable)
  file(GLOB_RECURSE pending CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/tavrel/host/*.cpp ${PROJECT_SOURCE_DIR}/src/tavrel/host/*.h
    ${PROJECT_SOURCE_DIR}/examples/*.cpp)
  set(headers)
  while(pending)
    list(POP_FRONT pending file)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(STRINGS ${file} includes REGEX "^#include \"tavrel/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
      if(NOT header MATCHES "^tavrel/host/" AND NOT header IN_LIST headers)
        list(APPEND headers ${header})
        list(APPEND pending ${PROJECT_SOURCE_DIR}/src/${header})
      endif()
    endforeach()
  endwhile()
  set(${variable} ${headers} PARENT_SCOPE)
endfunction()

tavrel_public_headers(public_headers)
foreach(header IN LISTS public_headers)
  get_filename_component(directory ${header} DIRECTORY)
  install(FILES src/${header} DESTINATION include/${directory})
endforeach()
install(EXPORT Tavrel NAMESPACE Tavrel:: FILE TavrelTargets.cmake DESTINATION ${package_dir})

write_basic_package_version_file(TavrelConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES
  cmake/Compiler.cmake
  cmake/Dependencies.cmake
  cmake/TavrelConfig.cmake
  ${PROJECT_BINARY_DIR}/TavrelConfigVersion.cmake
  DESTINATION ${package_dir})
