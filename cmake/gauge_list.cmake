# read_gauge_list(<file> <all> <released>): the gauges of the gauge list <file>
# (gauges/gauges.list) in the variable <all>, in the list's order, and those the release ships in
# <released>. A line that does not read stops the configuration with its number.
#
# The gauge list is plain text, one gauge a line:
#
#   <name> [release]
#
# <name> is the gauge's folder under gauges/ and its module <name>.gau: a lower-case letter, then
# up to 30 lower-case letters, digits and underscores, and not a Windows device name (con, nul,
# com1, ...), which Windows opens as the device whatever the extension. "release", after spaces or tabs, marks a
# gauge the release zips ship; a gauge without it is built and tested but not shipped. "#" begins
# a comment, to the end of the line; blank lines are skipped; a name comes once. Every line ends in
# a line end (LF or CR LF), so that a line appended to the file, such as
# `printf 'fuelqty release\n' >> gauges/gauges.list`, stands on a line of its own.
function(read_gauge_list file all released)
  file(READ "${file}" text)
  if(NOT text STREQUAL "" AND NOT text MATCHES "\n$")
    message(FATAL_ERROR "${file}: the last line has no line end; a line appended to the file would join it")
  endif()
  set(names)
  set(shipped)
  set(number 0)
  # Line by line through the text itself, not a CMake list, which would split a line at ";" or
  # join lines at "[".
  while(NOT text STREQUAL "")
    string(FIND "${text}" "\n" end)
    string(SUBSTRING "${text}" 0 ${end} line)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${text}" ${end} -1 text)
    math(EXPR number "${number} + 1")
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^([a-z][a-z0-9_]*)([ \t]+(release))?$")
      message(FATAL_ERROR "${file}:${number}: expected a gauge name (a lower-case letter, then lower-case letters, "
                          "digits and underscores), then \"release\" or nothing; got \"${line}\"")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(mark "${CMAKE_MATCH_3}")
    string(LENGTH ${name} length)
    if(length GREATER 31)
      message(FATAL_ERROR "${file}:${number}: the gauge name ${name} is ${length} characters long; at most 31")
    endif()
    if(name MATCHES "^(con|prn|aux|nul|com[1-9]|lpt[1-9])$")
      message(FATAL_ERROR "${file}:${number}: ${name} is a Windows device name; Windows would open the device, not ${name}.gau")
    endif()
    list(FIND names ${name} before)
    if(before GREATER -1)
      message(FATAL_ERROR "${file}:${number}: the gauge ${name} is listed twice")
    endif()
    list(APPEND names ${name})
    if(mark STREQUAL "release")
      list(APPEND shipped ${name})
    endif()
  endwhile()
  if(NOT names)
    message(FATAL_ERROR "${file}: lists no gauge")
  endif()
  set(${all} ${names} PARENT_SCOPE)
  set(${released} ${shipped} PARENT_SCOPE)
endfunction()
