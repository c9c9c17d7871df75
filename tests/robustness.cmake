# Sweeps of every callback and mouse function of the built modules, the soak of six modules in
# one process, faults in module code, and panelhost render on the damaged-module corpus.
add_gauge_test(robustness_test robustness_test.cpp)
target_link_libraries(robustness_test PRIVATE panelhost_lib psapi)
target_include_directories(robustness_test PRIVATE ${CMAKE_SOURCE_DIR}/bench)
add_dependencies(robustness_test panelhost)
