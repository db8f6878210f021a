# Included by tests/CMakeLists.txt for test_viewer: the viewer's window classes.
target_link_libraries(test_${area} PRIVATE viewer_ui)
# The viewer program, run as a process where it has no display.
add_dependencies(test_${area} Tolliver)
target_compile_definitions(test_${area} PRIVATE TOLLIVER="$<TARGET_FILE:Tolliver>")
