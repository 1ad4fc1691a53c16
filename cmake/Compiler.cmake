# Refuses an unfit compiler, for Tavrel and for whoever includes its headers.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  message(FATAL_ERROR
    "Tavrel needs Clang 19 or newer, not ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} "
    "(GCC 12 miscompiles its coroutines). Configure with -DCMAKE_CXX_COMPILER=clang++-19.")
endif()
