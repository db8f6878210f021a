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
set_tests_properties(DesignerEscOnX11 PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77
  ENVIRONMENT "XVFB_RUN_SECONDS=90")
# The restored designer on screens of other sizes: the offscreen platform's screen given by a
# configuration file, and a 1024 x 768 X server with a window manager that frames the window
# (run without one when none is installed).
foreach(screen 1024x768 1280x1024)
  string(REPLACE "x" ";" wh ${screen})
  list(GET wh 0 screen_width)
  list(GET wh 1 screen_height)
  set(screen_file ${CMAKE_CURRENT_BINARY_DIR}/offscreen-${screen}.json)
  file(WRITE ${screen_file} "{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": ${screen_width}, \"height\": ${screen_height}, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n")
  add_test(NAME DesignerFitsOffscreen${screen}
    COMMAND $<TARGET_FILE:test_${area}> --gtest_filter=DesignerThroughControl.TheRestoredDesignerFitsTheScreen)
  set_tests_properties(DesignerFitsOffscreen${screen} PROPERTIES TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen:configfile=${screen_file}")
endforeach()
add_test(NAME DesignerFitsOnX11
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/run-on-xvfb.sh $<TARGET_FILE:test_${area}>
          --gtest_filter=DesignerThroughControl.TheRestoredDesignerFitsTheScreen)
set_tests_properties(DesignerFitsOnX11 PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77
  ENVIRONMENT "XVFB_RUN_SECONDS=90;XVFB_SCREEN=1024x768x24;XVFB_WINDOW_MANAGER=openbox")
