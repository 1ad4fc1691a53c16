# What `find_package(Tavrel)` reads. Each component is a target, such as Tavrel::corvath.

include(${CMAKE_CURRENT_LIST_DIR}/Compiler.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Dependencies.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/TavrelTargets.cmake)

# The directory that holds bin/, workers/ and share/.
get_filename_component(Tavrel_INSTALLATION_DIR ${CMAKE_CURRENT_LIST_DIR}/../../.. ABSOLUTE)
