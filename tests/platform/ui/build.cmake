# Included by tests/CMakeLists.txt for test_platform_ui. The display check once more on a private
# X server, where the display named answers: skipped without Xvfb, stopped in time.
add_test(NAME DisplayCheckOnX11
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/run-on-xvfb.sh $<TARGET_FILE:test_${area}>
          --gtest_filter=DisplayCheck.*)
set_tests_properties(DisplayCheckOnX11 PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77
  ENVIRONMENT "XVFB_RUN_SECONDS=90")
