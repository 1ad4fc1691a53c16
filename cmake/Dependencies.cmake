# The libraries that the components link. The installed package reads this file too.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.81 CONFIG REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(spdlog REQUIRED)
find_package(CURL 7.87 REQUIRED)

# Linked statically, since every shared library slows the start of a worker.
find_library(TAVREL_PCRE2 libpcre2-8.a REQUIRED)
find_library(TAVREL_UTF8PROC libutf8proc.a REQUIRED)

# The system's Python: another one that comes first on the search path would lack its packages.
set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python to embed")
find_package(Python3 3.11 REQUIRED COMPONENTS Interpreter Development.Embed)
set(PYBIND11_NOPYTHON ON)
find_package(pybind11 2.10 CONFIG REQUIRED)
find_package(X11 REQUIRED COMPONENTS Xtst)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
find_library(TAVREL_TESSERACT tesseract REQUIRED)
# OpenCV's own package description comes only with all of its modules.
find_path(TAVREL_OPENCV_HEADERS opencv2/imgproc.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(TAVREL_OPENCV_CORE opencv_core REQUIRED)
find_library(TAVREL_OPENCV_IMGPROC opencv_imgproc REQUIRED)
