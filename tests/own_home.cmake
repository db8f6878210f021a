# Runs test programs as from a shell whose HOME is a folder of this check, with no XDG folders
# named, so that the user's configuration, cache and data folders lie in that home: each program
# keeps Qt's settings (the file dialogs' history), caches and data in a home of its own all the
# same, and so does the window manager of the private X server, so the programs pass and the
# home they were started with stays empty.
#   cmake -DHOME_DIR=<folder> -DRUN1=<program> -DFILTER1=<gtest filter> [-DWRAP1=<script>]
#         [-DENV1=<NAME=value,...>] [-DRUN2=... ...] -P own_home.cmake
# (WRAPi and ENVi: see untouched_folder.cmake.)
if(NOT HOME_DIR OR NOT RUN1)
  message(FATAL_ERROR "usage: cmake -DHOME_DIR=<folder> -DRUN1=<program> -DFILTER1=<filter> ... -P ${CMAKE_SCRIPT_MODE_FILE}")
endif()
file(REMOVE_RECURSE "${HOME_DIR}")
file(MAKE_DIRECTORY "${HOME_DIR}")
set(ENV{HOME} "${HOME_DIR}")
foreach(name XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME VELORA_REGISTRY VELORA_MODULE_DIR)
  unset(ENV{${name}})
endforeach()
set(ENV{QT_QPA_PLATFORM} offscreen)

set(UNTOUCHED "${HOME_DIR}")
set(WHAT "the home the programs were started with")
include(${CMAKE_CURRENT_LIST_DIR}/untouched_folder.cmake)
