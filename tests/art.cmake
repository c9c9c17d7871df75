# Every stated fact about every committed bitmap (tests/art_test.cpp), read from the source tree.
add_gauge_test(art_test art_test.cpp)
target_compile_definitions(art_test PRIVATE SOURCE_DIR="${CMAKE_SOURCE_DIR}")
