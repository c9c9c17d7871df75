# add_gauge(<name> SOURCES <files>... [LIBS <libs>...])
# Builds gauges/<name> into <name>.gau: its sources and <name>.rc with the frame, no C runtime,
# DllMain as entry point, exports from the frame's .def, reproducible bytes; a bitmap with a
# source picture beside it is held to that picture (cmake/pictures.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/pictures.cmake)
set(FRAME_DIR ${CMAKE_SOURCE_DIR}/frame)
set(GAUGE_OUTPUT_DIR ${CMAKE_BINARY_DIR}/gauges)

function(add_gauge name)
  cmake_parse_arguments(G "" "" "SOURCES;LIBS" ${ARGN})
  set(GAUGE ${name})
  configure_file(${FRAME_DIR}/module.def.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.def @ONLY)
  add_library(${name} SHARED ${G_SOURCES} ${FRAME_DIR}/frame.cpp
              ${CMAKE_CURRENT_SOURCE_DIR}/${name}.rc ${CMAKE_CURRENT_BINARY_DIR}/${name}.def)
  # The resource compiler reports no dependencies: rebuild the resources when a bitmap changes.
  file(GLOB bitmaps ${CMAKE_CURRENT_SOURCE_DIR}/*.bmp)
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${name}.rc PROPERTIES OBJECT_DEPENDS
                              "${bitmaps};${FRAME_DIR}/version.rc;${PROJECT_VERSION_DIR}/project_version.h")
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".gau"
                        RUNTIME_OUTPUT_DIRECTORY ${GAUGE_OUTPUT_DIR})
  target_include_directories(${name} PRIVATE ${FRAME_DIR} ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_VERSION_DIR})
  target_compile_definitions(${name} PRIVATE $<IF:$<COMPILE_LANGUAGE:RC>,GAUGE=${name},GAUGE_NAME="${name}">)
  target_compile_options(${name} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-O2 -Wall -Wextra -Wno-missing-field-initializers -fno-exceptions -fno-rtti
      -fno-asynchronous-unwind-tables -fno-stack-protector -fno-ident -ffreestanding>)
  # x87 code: its FLOAT64 arithmetic runs under frame/default_fpu.h's 53-bit precision, so every
  # result is rounded as a double's; -ffloat-store would also round each variable through memory,
  # with a load after the caller's state is back.
  target_link_options(${name} PRIVATE -nostdlib -nostartfiles -s -Wl,-e,_DllMain@12
    -Wl,--no-insert-timestamp -Wl,--enable-reloc-section -Wl,--dynamicbase
    -Wl,--major-os-version,4 -Wl,--minor-os-version,0
    -Wl,--subsystem,windows:4.0)
  target_link_libraries(${name} PRIVATE ${G_LIBS})
  check_pictures(${name})
  set_property(GLOBAL APPEND PROPERTY GAUGE_TARGETS ${name})
endfunction()
