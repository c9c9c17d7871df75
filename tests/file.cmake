# Tests of the built module files (under Wine, in the gauges directory), and the check that a
# second build from a copy of the sources at another path gives the same bytes.
add_gauge_test(file_test file_test.cpp)
target_link_libraries(file_test PRIVATE panelhost_lib)

get_property(gauge_targets GLOBAL PROPERTY GAUGE_TARGETS)
string(REPLACE ";" "," gauge_list "${gauge_targets}")
add_test(NAME reproducible_build
  COMMAND ${CMAKE_COMMAND}
    -DGAUGES=${gauge_list}
    -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
    -DGAUGES_DIR=${GAUGE_OUTPUT_DIR}
    -DSCRATCH_DIR=${CMAKE_BINARY_DIR}/reproducible
    -DFIRST_BUILD=${CMAKE_BINARY_DIR}
    -DTOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DBUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/reproducible.cmake)
set_tests_properties(reproducible_build PROPERTIES TIMEOUT 300 LABELS build)
