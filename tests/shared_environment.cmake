# Runs test programs as from a shell that exported VELORA_REGISTRY and VELORA_MODULE_DIR, both
# naming one folder: each program keeps its settings and data in a folder of its own all the
# same, so the programs pass and the named folder stays empty.
#   cmake -DSHARED=<folder> -DRUN1=<program> -DFILTER1=<gtest filter> [-DRUN2=... ...] -P shared_environment.cmake
if(NOT SHARED OR NOT RUN1)
  message(FATAL_ERROR "usage: cmake -DSHARED=<folder> -DRUN1=<program> -DFILTER1=<filter> ... -P ${CMAKE_SCRIPT_MODE_FILE}")
endif()
file(REMOVE_RECURSE "${SHARED}")
file(MAKE_DIRECTORY "${SHARED}")
set(ENV{VELORA_REGISTRY} "${SHARED}/registry.ini")
set(ENV{VELORA_MODULE_DIR} "${SHARED}")
set(ENV{QT_QPA_PLATFORM} offscreen)

set(UNTOUCHED "${SHARED}")
set(WHAT "the shared folder")
include(${CMAKE_CURRENT_LIST_DIR}/untouched_folder.cmake)
