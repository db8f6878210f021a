target_link_libraries(test_${area} PRIVATE control_core sample_bill)
# Screenshots of the designer land in the build folder.
target_compile_definitions(test_${area} PRIVATE SCREENSHOT_DIR="${PROJECT_BINARY_DIR}/screenshots")
# The designer through the control: the control library as a page loads it.
add_dependencies(test_${area} PendrelProj)
target_compile_definitions(test_${area} PRIVATE
  CONTROL_TEST_DIR="${CMAKE_CURRENT_BINARY_DIR}/control_modules" PENDREL_LIBRARY="$<TARGET_FILE:PendrelProj>")
