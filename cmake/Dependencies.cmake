# The libraries that the components link. The installed package reads this file too, so that each
# is found by name on the machine that uses the package, never by where it lay on this one.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.81 CONFIG REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(spdlog REQUIRED)
find_package(CURL 7.87 REQUIRED)

# tavrel_system_library(<variable> <name>...): the imported target TavrelSystem::<variable>, for a
# library without a package description of its own, found by the first of its names that exists.
# The variable holds the target's name, which is what the exported targets refer to.
function(tavrel_system_library variable)
  set(target TavrelSystem::${variable})
  if(NOT TARGET ${target})
    find_library(${variable}_FILE NAMES ${ARGN} REQUIRED)
    add_library(${target} UNKNOWN IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${${variable}_FILE})
  endif()
  set(${variable} ${target} PARENT_SCOPE)
endfunction()

# Linked statically, since every shared library slows the start of a worker.
tavrel_system_library(TAVREL_PCRE2 libpcre2-8.a)
tavrel_system_library(TAVREL_UTF8PROC libutf8proc.a)

# The system's Python: another one that comes first on the search path would lack its packages.
set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python to embed")
find_package(Python3 3.11 REQUIRED COMPONENTS Interpreter Development.Embed)
set(PYBIND11_NOPYTHON ON)
find_package(pybind11 2.10 CONFIG REQUIRED)
find_package(X11 REQUIRED COMPONENTS Xtst)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
tavrel_system_library(TAVREL_TESSERACT tesseract)
# OpenCV's own package description comes only with all of its modules.
find_path(TAVREL_OPENCV_HEADERS opencv2/imgproc.hpp PATH_SUFFIXES opencv4 REQUIRED)
tavrel_system_library(TAVREL_OPENCV_CORE opencv_core)
tavrel_system_library(TAVREL_OPENCV_IMGPROC opencv_imgproc)
