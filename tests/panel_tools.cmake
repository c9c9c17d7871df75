# panelhost inspect and validate: called directly and run as the program (../panelhost.exe from
# the gauges directory).
foreach(name describe_test validate_test)
  add_gauge_test(${name} ${name}.cpp)
  target_link_libraries(${name} PRIVATE panelhost_lib)
  add_dependencies(${name} panelhost)
endforeach()
