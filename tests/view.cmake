# panelhost view under a real X server: each case starts its own Xvfb, drives the window with
# xdotool and compares screenshots with panel's pictures (tests/view_test.py). Screenshots of the
# whole window land in view-shots/ (docs/view.png is one of them).
# The cases that wait longest on the window's updates, started first, by their time alone (tenths
# of a second, about) whatever CTest's times of earlier runs say: those times grow with the
# machine's load for the test programs, which then started before these, and these ended the run.
set(view_costs variables 33 heading_box_turning 28 heading_box_still 28 variables_range 27 mouse_hang 25
               model_paused 23 model 22 hang 20 drag 19 damaged 17 click_hover 15 unknown_kind 15 fault 14)
# The gauges of gauges/gauges.list, for the cases that copy every module.
string(REPLACE ";" "," gauge_names "${gauge_targets}")
foreach(case help scenario_model drag click_hover zoom model model_paused variables variables_range reload damaged hang fault mouse_hang host_error interrupt configs_a configs_b configs_c utf8 unknown_kind alone_shots heading_box_still heading_box_turning
             trust_impostor trust_load_check trust_thread trust_crash trust_shadow trust_debug)
  add_test(NAME view_${case} COMMAND ${PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/view_test.py ${case}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(view_${case} PROPERTIES
    FIXTURES_REQUIRED wine_server TIMEOUT 180 LABELS view
    ENVIRONMENT "PANELHOST=${CMAKE_BINARY_DIR}/panelhost.exe;GAUGES=${GAUGE_OUTPUT_DIR};GAUGE_NAMES=${gauge_names};SOURCE_DIR=${CMAKE_SOURCE_DIR};WINE_RUN=${CMAKE_SOURCE_DIR}/cmake/wine-run;SHOTS=${CMAKE_BINARY_DIR}/view-shots")
  list(FIND view_costs ${case} at)
  if(at GREATER -1)
    math(EXPR at "${at} + 1")
    list(GET view_costs ${at} cost)
    set_tests_properties(view_${case} PROPERTIES COST ${cost})
  endif()
endforeach()
