target_link_libraries(test_${area} PRIVATE control_core sample_bill)
# Screenshots of the designer land in the build folder.
target_compile_definitions(test_${area} PRIVATE SCREENSHOT_DIR="${PROJECT_BINARY_DIR}/screenshots")
# The designer through the control: the control library as a page loads it.
add_dependencies(test_${area} PendrelProj)
target_compile_definitions(test_${area} PRIVATE
  CONTROL_TEST_DIR="${CMAKE_CURRENT_BINARY_DIR}/control_modules" PENDREL_LIBRARY="$<TARGET_FILE:PendrelProj>")
# The Esc tests once more on a private X server, where the control grabs its keys from the
# display and the key travels through the server: skipped without Xvfb, stopped in time.
add_test(NAME DesignerEscOnX11
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/run-on-xvfb.sh $<TARGET_FILE:test_${area}>
          --gtest_filter=DesignerThroughControl.EscBelongsToTheWindowThatHasIt:WindowsOfTheControl.Esc*)
set_tests_properties(DesignerEscOnX11 PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77
  ENVIRONMENT "XVFB_RUN_SECONDS=90")
