# Included by tests/CMakeLists.txt for test_viewer: the viewer's window classes.
target_link_libraries(test_${area} PRIVATE viewer_ui)
# The viewer program, run as a process where it has no display.
add_dependencies(test_${area} Tolliver)
target_compile_definitions(test_${area} PRIVATE TOLLIVER="$<TARGET_FILE:Tolliver>")
# The viewer on a private X server: a screen the server lacks, and a Wayland socket that is gone
# beside the live display. Skipped without Xvfb, stopped in time.
add_test(NAME ViewerOnX11
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/run-on-xvfb.sh $<TARGET_FILE:test_${area}>
          --gtest_filter=ViewerProgram.*:ViewerProgramOnX11.*)
set_tests_properties(ViewerOnX11 PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77
  ENVIRONMENT "XVFB_RUN_SECONDS=150")
