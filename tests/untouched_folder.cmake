# Included by the checks that start test programs in an environment of their making: runs
# RUN1..RUN9 (each with its gtest filter FILTERi, through WRAPi when given, with the variables
# ENVi, "NAME=value,..."), fails when one fails or runs no test, and then fails when anything was
# written into UNTOUCHED (named WHAT in the message); removes UNTOUCHED at the end.
# WRAPi is scripts/run-on-xvfb.sh or the like: its exit code 77 (it cannot run the program here:
# no X server, no mount namespace) is told and passed over.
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

file(GLOB_RECURSE written LIST_DIRECTORIES true "${UNTOUCHED}/*")
if(written)
  string(REPLACE ";" "\n  " written "${written}")
  message(FATAL_ERROR "written into ${WHAT}:\n  ${written}")
endif()
file(REMOVE_RECURSE "${UNTOUCHED}")
