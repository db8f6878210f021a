target_link_libraries(test_${area} PRIVATE control_core sample_bill)
