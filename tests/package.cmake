# The release zips made from a clean copy of the sources at another path: byte-identical to
# the first build's (so made twice, at two paths, they are the same bytes), and what they hold
# works once unpacked: the checksums match, the modules are the built ones, pass panelhost
# validate and carry the project's version, and the panel fragment placed with them renders
# with the unpacked panelhost as the sample panel does with the built modules.
#
#   cmake -DSOURCE_DIR=<sources> -DFIRST_BUILD=<build> -DSCRATCH_DIR=<scratch> -DNAME=<project>
#         -DVERSION=<version> -DEMULATOR=<wine-run;args> [-DTOOLCHAIN_FILE= -DBUILD_TYPE=
#         -DMAKE_PROGRAM=] -P package.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/source_copy.cmake)
foreach(var SOURCE_DIR FIRST_BUILD SCRATCH_DIR NAME VERSION EMULATOR)
  if(NOT ${var})
    message(FATAL_ERROR "package: ${var} is not set")
  endif()
endforeach()
set(zips ${NAME}-gauges-${VERSION}.zip ${NAME}-panelhost-${VERSION}-win32.zip)
set(gauges boostdial levrack hdgread tachread lampbtn litesw)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed)
    message(FATAL_ERROR "package: ${what} failed (${failed}):\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# The first build's zips, and a second pair from the clean copy.
run("making the zips in ${FIRST_BUILD}" ${CMAKE_COMMAND} --build "${FIRST_BUILD}" --target dist)
set(copy "${SCRATCH_DIR}/src")
set(build "${SCRATCH_DIR}/build")
# The copy and its build stay in SCRATCH_DIR (src/ and build/), shared with the reproducible
# build test: brought up to date, the copy's build compiles again what changed.
copy_sources("${SOURCE_DIR}" "${copy}")
configure_copy("${copy}" "${build}")
run("making the zips from the copy" ${CMAKE_COMMAND} --build "${build}" --target dist)
foreach(zip IN LISTS zips ITEMS SHA256SUMS)
  file(SHA256 "${FIRST_BUILD}/dist/${zip}" first)
  file(SHA256 "${build}/dist/${zip}" second)
  if(NOT first STREQUAL second)
    message(FATAL_ERROR "package: ${zip} differs between ${FIRST_BUILD}/dist and ${build}/dist")
  endif()
endforeach()

# Unpacked, each zip in a folder of its own.
set(unpacked "${SCRATCH_DIR}/unpacked")
file(REMOVE_RECURSE "${unpacked}" "${SCRATCH_DIR}/fragment.png" "${SCRATCH_DIR}/sample.png")
foreach(zip IN LISTS zips)
  file(ARCHIVE_EXTRACT INPUT "${build}/dist/${zip}" DESTINATION "${unpacked}/${zip}")
endforeach()
list(GET zips 0 gauges_zip)
list(GET zips 1 host_zip)
set(g "${unpacked}/${gauges_zip}")
set(host "${unpacked}/${host_zip}/panelhost.exe")

# Every file the checksums name matches, and every file but SHA256SUMS is named.
file(STRINGS "${g}/SHA256SUMS" sums)
set(named)
foreach(line IN LISTS sums)
  if(NOT line MATCHES "^([0-9a-f]+)  (.+)$")
    message(FATAL_ERROR "package: SHA256SUMS line \"${line}\" is not <sha256>  <file>")
  endif()
  set(file "${CMAKE_MATCH_2}")
  file(SHA256 "${g}/${file}" actual)
  if(NOT actual STREQUAL CMAKE_MATCH_1)
    message(FATAL_ERROR "package: ${file} does not match its checksum")
  endif()
  list(APPEND named "${file}")
endforeach()
file(GLOB_RECURSE present RELATIVE "${g}" "${g}/*")
list(REMOVE_ITEM present SHA256SUMS)
list(SORT present)
if(NOT present STREQUAL named)
  message(FATAL_ERROR "package: SHA256SUMS names ${named}; the zip holds ${present}")
endif()

# The modules are the built ones, and carry the project's version.
set(quad "${VERSION}.0")
foreach(gauge IN LISTS gauges)
  file(SHA256 "${g}/gauges/${gauge}.gau" unpacked_hash)
  file(SHA256 "${FIRST_BUILD}/gauges/${gauge}.gau" built_hash)
  if(NOT unpacked_hash STREQUAL built_hash)
    message(FATAL_ERROR "package: gauges/${gauge}.gau is not the built module")
  endif()
  run("inspect ${gauge}.gau" ${EMULATOR} "${host}" inspect --json "${g}/gauges/${gauge}.gau")
  foreach(field file_version product_version "strings;040904b0;FileVersion" "strings;040904b0;ProductVersion")
    string(JSON value GET "${out}" version_resource ${field})
    if(NOT value STREQUAL quad)
      message(FATAL_ERROR "package: ${gauge}.gau has ${field} ${value}, not ${quad}")
    endif()
  endforeach()
endforeach()
run("panelhost --version" ${EMULATOR} "${host}" --version)
if(NOT out MATCHES "^panelhost ${VERSION}\r?\n$")
  message(FATAL_ERROR "package: panelhost --version says \"${out}\"")
endif()

# validate passes the six from the zip, run in their folder as the install text says.
list(TRANSFORM gauges APPEND .gau OUTPUT_VARIABLE files)
execute_process(COMMAND ${EMULATOR} "${host}" validate ${files} WORKING_DIRECTORY "${g}/gauges"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "6 modules: 6 passed, 0 failed")
  message(FATAL_ERROR "package: panelhost validate on the unpacked modules: status ${status}\n${out}${err}")
endif()

# The fragment with the unpacked modules draws what the sample panel draws with the built ones.
run("panel from the fragment" ${EMULATOR} "${host}" panel "${g}/panel/panel.cfg" --gauges "${g}/gauges"
    -o "${SCRATCH_DIR}/fragment.png")
run("panel from the sample" ${EMULATOR} "${FIRST_BUILD}/panelhost.exe" panel "${SOURCE_DIR}/panels/twin/panel.cfg"
    --gauges "${FIRST_BUILD}/gauges" -o "${SCRATCH_DIR}/sample.png")
file(SHA256 "${SCRATCH_DIR}/fragment.png" fragment)
file(SHA256 "${SCRATCH_DIR}/sample.png" sample)
if(NOT fragment STREQUAL sample)
  message(FATAL_ERROR "package: the fragment's panel (${SCRATCH_DIR}/fragment.png) differs from the sample's")
endif()
foreach(zip IN LISTS zips)
  file(SIZE "${build}/dist/${zip}" size)
  message(STATUS "package: ${zip} ${size} bytes, the same from both builds; unpacked, it works")
endforeach()
