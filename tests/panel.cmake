add_gauge_test(panel_test panel_test.cpp)
target_link_libraries(panel_test PRIVATE panelhost_lib)
