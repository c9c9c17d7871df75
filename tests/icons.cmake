add_gauge_test(icons_test icons_test.cpp)
target_link_libraries(icons_test PRIVATE panelhost_lib gdi32)
