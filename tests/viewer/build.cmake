# Included by tests/CMakeLists.txt for test_viewer: the viewer's window classes.
target_link_libraries(test_${area} PRIVATE viewer_ui)
