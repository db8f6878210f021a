# Included by tests/CMakeLists.txt for test_control: the control library under test and test
# doubles of Sheetout.dll, each in a folder of its own: complete ("full"), without SheetExport
# ("no_entry") and one whose call fails ("throws").
set(CONTROL_TEST_DIR ${CMAKE_CURRENT_BINARY_DIR}/control_modules)
foreach(variant full no_entry throws)
  add_library(sheetout_${variant} SHARED ${area_dir}/sheetout_double/sheetout_double.cpp)
  target_include_directories(sheetout_${variant} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(sheetout_${variant} PROPERTIES
    PREFIX "" OUTPUT_NAME "Sheetout" SUFFIX ".dll" NO_SONAME ON
    CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY ${CONTROL_TEST_DIR}/${variant})
  # Like a C library, the double must be able to leave memory: GNU unique symbols (which the
  # C++ library's templates bring with GCC; clang makes none) would keep it mapped for good
  # after dlclose.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(sheetout_${variant} PRIVATE -fno-gnu-unique)
  endif()
  add_dependencies(test_${area} sheetout_${variant})
endforeach()
target_compile_definitions(sheetout_no_entry PRIVATE SHEETOUT_WITHOUT_EXPORT)
target_compile_definitions(sheetout_throws PRIVATE SHEETOUT_THROWS)
add_dependencies(test_${area} PendrelProj)
target_link_libraries(test_${area} PRIVATE sample_bill)
target_compile_definitions(test_${area} PRIVATE
  CONTROL_TEST_DIR="${CONTROL_TEST_DIR}" PENDREL_LIBRARY="$<TARGET_FILE:PendrelProj>")
# The host program and the bill writers, run as processes by the host tests.
add_dependencies(test_${area} velora-host velora-make-sample velora-make-yardstick)
target_compile_definitions(test_${area} PRIVATE
  VELORA_HOST="$<TARGET_FILE:velora-host>" VELORA_MAKE_SAMPLE="$<TARGET_FILE:velora-make-sample>"
  VELORA_MAKE_YARDSTICK="$<TARGET_FILE:velora-make-yardstick>")
# The control's print road in this process, on the test's printers.
target_link_libraries(test_${area} PRIVATE control_core)
# A double of the control library whose button lets an error reach the host's event dispatch.
add_library(unguarded_control SHARED ${area_dir}/unguarded_control/unguarded_control.cpp)
target_link_libraries(unguarded_control PRIVATE platform Qt6::Widgets)
set_target_properties(unguarded_control PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_link_options(unguarded_control PRIVATE "LINKER:--exclude-libs,ALL" "LINKER:-z,nodelete")
add_dependencies(test_${area} unguarded_control)
target_compile_definitions(test_${area} PRIVATE UNGUARDED_CONTROL="$<TARGET_FILE:unguarded_control>")
# The host on a private X server: a screen the server lacks counts as no display, and a Wayland
# socket that is gone gives way to the live X display. Skipped without Xvfb, stopped in time.
add_test(NAME HostOnX11
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/run-on-xvfb.sh $<TARGET_FILE:test_${area}>
          --gtest_filter=HostProgram.ADisplayThatCannotBeOpenedPrintsAsWithoutOne:HostProgramOnX11.*)
set_tests_properties(HostOnX11 PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77
  ENVIRONMENT "XVFB_RUN_SECONDS=150")
