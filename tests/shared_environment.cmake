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

foreach(i RANGE 1 9)
  if(NOT DEFINED RUN${i})
    continue()
  endif()
  execute_process(COMMAND "${RUN${i}}" "--gtest_filter=${FILTER${i}}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  message("${out}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${RUN${i}} --gtest_filter=${FILTER${i}} failed (${rc})")
  endif()
  # A filter that no longer names a test would pass without running anything.
  if(out MATCHES "Running 0 tests")
    message(FATAL_ERROR "${RUN${i}} --gtest_filter=${FILTER${i}} ran no test")
  endif()
endforeach()

file(GLOB_RECURSE written LIST_DIRECTORIES true "${SHARED}/*")
if(written)
  string(REPLACE ";" "\n  " written "${written}")
  message(FATAL_ERROR "written into the shared folder:\n  ${written}")
endif()
file(REMOVE_RECURSE "${SHARED}")
