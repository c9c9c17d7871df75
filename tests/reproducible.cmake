# Builds the gauge modules a second time, from a copy of the sources at another path, and checks
# that every module is byte-identical to the first build's: the same sources must give the same
# module wherever and whenever they are built.
#
#   cmake -DSOURCE_DIR=<sources> -DGAUGES_DIR=<first build>/gauges -DGAUGES=<name,name,...>
#         -DSCRATCH_DIR=<scratch>
#         [-DFIRST_BUILD=<first build>] [-DTOOLCHAIN_FILE=<file>] [-DBUILD_TYPE=<type>]
#         [-DMAKE_PROGRAM=<ninja>] -P reproducible.cmake
#
# The copy and its build stay in SCRATCH_DIR (src/ and build/), shared with the package test:
# a later run brings the copy up to date and builds again what changed (tests/source_copy.cmake).
# Only the gauge targets named in GAUGES are built.
# FIRST_BUILD, if given, is only asked (dry run) whether it is up to date when modules differ.
cmake_minimum_required(VERSION 3.25)

foreach(var SOURCE_DIR GAUGES_DIR SCRATCH_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "reproducible: ${var} is not set")
  endif()
  file(REAL_PATH "${${var}}" ${var})
endforeach()

cmake_path(IS_PREFIX SCRATCH_DIR "${SOURCE_DIR}" NORMALIZE holds_sources)
cmake_path(IS_PREFIX SCRATCH_DIR "${GAUGES_DIR}" NORMALIZE holds_modules)
if(holds_sources OR holds_modules)
  message(FATAL_ERROR "reproducible: SCRATCH_DIR ${SCRATCH_DIR} holds the sources or the first build")
endif()

# The modules the build makes (GAUGES, a list of names), not whatever else lies in the folder:
# the tests write damaged copies there.
set(first_modules "")
string(REPLACE "," ";" GAUGES "${GAUGES}")
foreach(gauge IN LISTS GAUGES)
  if(EXISTS "${GAUGES_DIR}/${gauge}.gau")
    list(APPEND first_modules "${GAUGES_DIR}/${gauge}.gau")
  endif()
endforeach()
if(NOT first_modules)
  message(FATAL_ERROR "reproducible: no modules in ${GAUGES_DIR} to compare with")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/source_copy.cmake)
set(copy "${SCRATCH_DIR}/src")
set(build "${SCRATCH_DIR}/build")
copy_sources("${SOURCE_DIR}" "${copy}")
configure_copy("${copy}" "${build}")

set(targets)
foreach(module IN LISTS first_modules)
  get_filename_component(name "${module}" NAME_WE)
  list(APPEND targets ${name})
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${build}" --target ${targets}
                RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(failed)
  message(FATAL_ERROR "reproducible: building ${targets} from the copy failed:\n${log}")
endif()

set(differ)
foreach(module IN LISTS first_modules)
  get_filename_component(file "${module}" NAME)
  set(second "${build}/gauges/${file}")
  if(NOT EXISTS "${second}")
    list(APPEND differ "${file} (not built the second time)")
    continue()
  endif()
  file(SHA256 "${module}" first_hash)
  file(SHA256 "${second}" second_hash)
  if(NOT first_hash STREQUAL second_hash)
    file(SIZE "${module}" first_size)
    file(SIZE "${second}" second_size)
    list(APPEND differ "${file} (${first_size} bytes ${first_hash} vs ${second_size} bytes ${second_hash})")
  endif()
endforeach()
list(LENGTH first_modules count)
if(differ)
  list(JOIN differ "\n  " differ)
  # A first build older than the sources differs for that reason alone: say so.
  if(FIRST_BUILD)
    execute_process(COMMAND ${CMAKE_COMMAND} --build "${FIRST_BUILD}" --target ${targets} -- -n
                    OUTPUT_VARIABLE pending ERROR_VARIABLE pending)
    if(NOT pending MATCHES "no work to do")
      message(FATAL_ERROR "reproducible: the first build ${FIRST_BUILD} is out of date with the "
              "sources; build it and run this again. Modules that differ:\n  ${differ}")
    endif()
  endif()
  message(FATAL_ERROR "reproducible: modules differ between ${GAUGES_DIR} and ${build}/gauges:\n  ${differ}")
endif()
message(STATUS "reproducible: ${count} modules byte-identical: ${targets}")
