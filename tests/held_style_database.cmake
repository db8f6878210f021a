# Runs style tests while another program holds the style database: every write lock on RPDB.mdb
# is refused (the library HELD, loaded before the program). A refused write shows a box that no
# presenter of the test answers; the test must fail at once, naming the box, and the program end.
#   cmake -DRUN=<program> -DFILTER=<gtest filter> -DHELD=<library> -P held_style_database.cmake
if(NOT RUN OR NOT FILTER OR NOT HELD)
  message(FATAL_ERROR "usage: cmake -DRUN=<program> -DFILTER=<filter> -DHELD=<library> -P ${CMAKE_SCRIPT_MODE_FILE}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_PRELOAD=${HELD} QT_QPA_PLATFORM=offscreen
                        "${RUN}" "--gtest_filter=${FILTER}"
                TIMEOUT 240 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(NOT rc MATCHES "^[0-9]+$")
  message(FATAL_ERROR "the program did not end by itself: ${rc}")
endif()
if(NOT out MATCHES "every write lock on RPDB.mdb is refused")
  message(FATAL_ERROR "the style database was not held: the test ran as usual")
endif()
if(out MATCHES "Running 0 tests")
  message(FATAL_ERROR "--gtest_filter=${FILTER} ran no test")
endif()
# The refused write is the box; nobody answers it, so the test fails and says which box it was.
if(rc EQUAL 0 OR NOT out MATCHES "a message box nobody answers[^\n]*WriteRPTMode Error!")
  message(FATAL_ERROR "the refused write's box did not fail the test (exit ${rc})")
endif()
