# Included by tests/CMakeLists.txt for test_barcode. Copies of Strixel, each in a folder of its
# own, beside a test double of Korvid.dll: complete ("full"), without SetBarConfig
# ("no_config"), without PrintBarOutEx ("no_print"), and with no Korvid.dll at all ("alone").
set(BARCODE_TEST_DIR ${CMAKE_CURRENT_BINARY_DIR}/barcode_modules)
set(korvid_variants full no_config no_print)
foreach(variant ${korvid_variants})
  add_library(korvid_${variant} SHARED ${area_dir}/korvid_double/korvid_double.c)
  set_target_properties(korvid_${variant} PROPERTIES
    PREFIX "" OUTPUT_NAME "Korvid" SUFFIX ".dll" NO_SONAME ON
    C_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY ${BARCODE_TEST_DIR}/${variant})
  add_dependencies(test_${area} korvid_${variant})
endforeach()
target_compile_definitions(korvid_no_config PRIVATE KORVID_WITHOUT_SET_BAR_CONFIG)
target_compile_definitions(korvid_no_print PRIVATE KORVID_WITHOUT_PRINT_BAR_OUT_EX)

set(strixel_copies)
foreach(variant ${korvid_variants} alone)
  set(copy ${BARCODE_TEST_DIR}/${variant}/$<TARGET_FILE_NAME:Strixel>)
  list(APPEND strixel_copies ${BARCODE_TEST_DIR}/${variant}/strixel.stamp)
  add_custom_command(OUTPUT ${BARCODE_TEST_DIR}/${variant}/strixel.stamp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${BARCODE_TEST_DIR}/${variant}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Strixel> ${copy}
    COMMAND ${CMAKE_COMMAND} -E touch ${BARCODE_TEST_DIR}/${variant}/strixel.stamp
    DEPENDS Strixel
    VERBATIM)
endforeach()
add_custom_target(strixel_test_copies DEPENDS ${strixel_copies})
add_dependencies(test_${area} strixel_test_copies)
target_compile_definitions(test_${area} PRIVATE
  BARCODE_TEST_DIR="${BARCODE_TEST_DIR}" STRIXEL_FILE_NAME="$<TARGET_FILE_NAME:Strixel>")
