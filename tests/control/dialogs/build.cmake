target_link_libraries(test_${area} PRIVATE control_core sample_bill)
# Pictures of the dialogs, for looking at them.
target_compile_definitions(test_${area} PRIVATE DIALOG_SHOTS="${CMAKE_CURRENT_BINARY_DIR}/dialog-shots")
