# Runs test programs as from a shell whose HOME is a folder of this check, with no XDG folders
# named, so that the user's configuration, cache and data folders lie in that home: each program
# keeps Qt's settings (the file dialogs' history), caches and data in a home of its own all the
# same, and so does the window manager of the private X server, so the programs pass and the
# home they were started with stays empty.
#   cmake -DHOME_DIR=<folder> -DRUN1=<program> -DFILTER1=<gtest filter> [-DWRAP1=<script>]
#         [-DENV1=<NAME=value,...>] [-DRUN2=... ...] -P own_home.cmake
# WRAPi runs the program (scripts/run-on-xvfb.sh; its exit code 77, no X server, is told and
# passed over); ENVi are variables for that run, separated by commas.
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

foreach(i RANGE 1 9)
  if(NOT DEFINED RUN${i})
    continue()
  endif()
  set(env "")
  if(DEFINED ENV${i})
    string(REPLACE "," ";" env "${ENV${i}}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${WRAP${i}} "${RUN${i}}" "--gtest_filter=${FILTER${i}}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  message("${out}")
  if(WRAP${i} AND rc EQUAL 77)
    message("${WRAP${i}} could not run ${RUN${i}} (exit 77): passed over")
    continue()
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${RUN${i}} --gtest_filter=${FILTER${i}} failed (${rc})")
  endif()
  # A filter that no longer names a test would pass without running anything.
  if(out MATCHES "Running 0 tests")
    message(FATAL_ERROR "${RUN${i}} --gtest_filter=${FILTER${i}} ran no test")
  endif()
endforeach()

file(GLOB_RECURSE written LIST_DIRECTORIES true "${HOME_DIR}/*")
if(written)
  string(REPLACE ";" "\n  " written "${written}")
  message(FATAL_ERROR "written into the home the programs were started with:\n  ${written}")
endif()
file(REMOVE_RECURSE "${HOME_DIR}")
