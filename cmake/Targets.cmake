# How Tavrel's libraries and programs are declared, so that all are built alike.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

add_compile_options(
  -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wimplicit-fallthrough -Werror
  -Wno-missing-field-initializers -Wno-missing-designated-field-initializers
  -Wno-deprecated-declarations  # libstdc++ 12 trips it in its own std::stable_sort.
  -ffunction-sections -fdata-sections
  "SHELL:-Xclang -fno-pch-timestamp")  # Lets ccache reuse the precompiled headers.
add_link_options(LINKER:--as-needed LINKER:--gc-sections)

if(TAVREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=address,undefined)
endif()

set(TAVREL_ASIO_DEFINITIONS BOOST_ASIO_SEPARATE_COMPILATION BOOST_ASIO_NO_DEPRECATED)

# tavrel_precompile(<name> <header>...): a set of precompiled headers that many targets share.
function(tavrel_precompile name)
  set(source ${PROJECT_BINARY_DIR}/precompiled.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "")
  add_library(precompiled_${name} OBJECT ${source})
  target_precompile_headers(precompiled_${name} PRIVATE
    <algorithm> <chrono> <filesystem> <functional> <map> <memory> <optional> <utility> <vector>
    <fmt/format.h> <nlohmann/json.hpp> ${ARGN})
  if("<boost/asio/awaitable.hpp>" IN_LIST ARGN)
    target_compile_definitions(precompiled_${name} PRIVATE ${TAVREL_ASIO_DEFINITIONS})
  endif()
endfunction()

tavrel_precompile(plain)
tavrel_precompile(async <boost/asio/awaitable.hpp>)

# tavrel_library(<name> [ASYNC] SOURCES <file>... [PUBLIC <target>...] [PRIVATE <target>...])
#
# Declares the target tavrel_<name>, which others link as Tavrel::<name>. ASYNC marks a library
# of coroutines.
function(tavrel_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ASYNC" "" "SOURCES;PUBLIC;PRIVATE")
  set(target tavrel_${name})
  add_library(${target} STATIC ${arg_SOURCES})
  add_library(Tavrel::${name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  target_link_libraries(${target} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
  if(arg_ASYNC)
    target_link_libraries(${target} PUBLIC Tavrel::async)
    target_precompile_headers(${target} REUSE_FROM precompiled_async)
  else()
    target_precompile_headers(${target} REUSE_FROM precompiled_plain)
  endif()
  install(TARGETS ${target} EXPORT Tavrel ARCHIVE DESTINATION lib)
endfunction()

# tavrel_program(<name> <bin|workers> SOURCES <file>... LIBRARIES <target>...)
#
# The build tree has the shape of an installation, so a program finds its neighbours in both.
function(tavrel_program name directory)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${directory})
  install(TARGETS ${name} RUNTIME DESTINATION ${directory})
endfunction()
