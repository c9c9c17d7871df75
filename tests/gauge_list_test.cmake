# The gauge list's reader (cmake/gauge_list.cmake) on lists of each kind: what it reads from a
# good one, and the line and reason it gives for a bad one, with nothing read.
#
#   cmake -DSCRATCH_DIR=<folder> -P gauge_list_test.cmake
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY "${SCRATCH_DIR}")
set(list_file "${SCRATCH_DIR}/gauges.list")

# read(<text> <expected>): the list <text> read by a CMake run of its own (a refusal ends the run
# that reads it); <expected> is "<all> | <released>" for a list that reads, else the words the
# refusal must hold.
function(read text expected)
  file(WRITE "${list_file}" "${text}")
  file(WRITE "${SCRATCH_DIR}/read.cmake" "include(${CMAKE_CURRENT_LIST_DIR}/../cmake/gauge_list.cmake)
read_gauge_list(\"${list_file}\" all released)
message(\"\${all} | \${released}\")\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -P "${SCRATCH_DIR}/read.cmake" RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " said "${err}")  # the message as CMake wraps it
  string(STRIP "${said}" said)
  string(FIND "${said}" "${expected}" at)
  if(NOT ((status EQUAL 0 AND said STREQUAL expected) OR (NOT status EQUAL 0 AND at GREATER -1)))
    string(REPLACE "\n" "\\n" shown "${text}")
    message(SEND_ERROR "\"${shown}\": expected \"${expected}\", got (${status}) ${said}")
  endif()
endfunction()

# Read: names in order, the release mark, comments, blank lines, CR LF, tabs, and a line
# appended to a list that ends as it must.
read("boostdial release\nlevrack\n" "boostdial;levrack | boostdial")
read("# a comment; with [brackets]\n\n  a1_b\trelease # shipped\r\nz  \r\n" "a1_b;z | a1_b")
read("one release\nabcdefghijabcdefghijabcdefghija release\n" "one;abcdefghijabcdefghijabcdefghija | one;abcdefghijabcdefghijabcdefghija")
# Refused, with the line's number.
read("boostdial release" "gauges.list: the last line has no line end; a line appended to the file would join it")
read("boostdial release\nlevrack" "the last line has no line end")
read("ok\nBoost release\n" "gauges.list:2: expected a gauge name")
read("ok\nlevrack shipped\n" "gauges.list:2: expected a gauge name")
read("a;b\n" "gauges.list:1: expected a gauge name")
read("x[y\n" "gauges.list:1: expected a gauge name")
read("1dial\n" "gauges.list:1: expected a gauge name")
read("ok release release\n" "gauges.list:1: expected a gauge name")
read("abcdefghijabcdefghijabcdefghijab\n" "is 32 characters long; at most 31")
read("ok\n\nok release\n" "gauges.list:3: the gauge ok is listed twice")
read("nul\n" "gauges.list:1: nul is a Windows device name")
read("com1 release\n" "com1 is a Windows device name")
read("# nothing yet\n\n" "gauges.list: lists no gauge")
read("" "gauges.list: lists no gauge")
