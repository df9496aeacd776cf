# The trial table's C++ side. The table's one source is
# tools/popcount_tools/trials.json, kept in the tools' package so that it
# travels with the tools wherever they are installed; the tools read it
# there (popcount_tools/trials.py says what it holds). Configuring writes
# the header the programs are made from, trial_table.h, into the build,
# and configures again whenever the table changes.
set(trial_table_source ${PROJECT_SOURCE_DIR}/tools/popcount_tools/trials.json)
set(trial_table_reader ${PROJECT_SOURCE_DIR}/tools/popcount_tools/trials.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${trial_table_source} ${trial_table_reader})

function(trial_table_fail message)
  message(FATAL_ERROR "${trial_table_source}: ${message}")
endfunction()

# The table is checked once, by the tools' own reader, so that the build
# takes exactly the tables the tools take: the values in the order of their
# set bits and none twice, the three algorithms, labels that are C++ names,
# none of C++'s own words, none twice. Its message names the entry at
# fault. Without Python 3 (which only the tools and the tests need) the
# checks below are all there is: those without which the header could not
# be written.
function(check_trial_table)
  find_package(Python3 3.9 COMPONENTS Interpreter)
  if(NOT Python3_Interpreter_FOUND)
    message(STATUS "The trial table is checked in part: its full check is the tools' reader, "
                   "which needs Python 3 (Debian, Ubuntu: apt-get install python3)")
    return()
  endif()
  execute_process(COMMAND ${Python3_EXECUTABLE} -E -s -B -c "import popcount_tools.trials"
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tools
                  RESULT_VARIABLE refused OUTPUT_QUIET ERROR_VARIABLE reason)
  if(NOT refused EQUAL 0)
    string(STRIP "${reason}" reason)
    message(FATAL_ERROR "The trial table is refused, as every tool would refuse it:\n${reason}")
  endif()
endfunction()

# The entry of each routine and the values of each width, as the C++
# shapes of bench/harness/table_types.h.
function(write_trial_table)
  file(READ ${trial_table_source} table)
  string(JSON format GET "${table}" format)
  if(NOT format EQUAL 1)
    trial_table_fail("format ${format}, where this build reads format 1")
  endif()
  set(entries "")
  set(width_names "")
  set(counting_names "")
  set(call_alone_names "")
  string(JSON width_count LENGTH "${table}" widths)
  math(EXPR last_width "${width_count} - 1")
  foreach(w RANGE ${last_width})
    string(JSON bits GET "${table}" widths ${w} width)
    if(NOT bits MATCHES "^(8|16|32|64)$")
      trial_table_fail("widths[${w}]: a width of ${bits} bits, not 8, 16, 32 or 64")
    endif()
    set(word "std::uint${bits}_t")
    set(counting "")
    set(call_alone "")
    string(JSON routine_count LENGTH "${table}" widths ${w} routines)
    math(EXPR last_routine "${routine_count} - 1")
    foreach(r RANGE ${last_routine})
      string(JSON label GET "${table}" widths ${w} routines ${r} label)
      string(JSON kind GET "${table}" widths ${w} routines ${r} algorithm)
      if(NOT label MATCHES "^[a-z_][a-z0-9_]*$")
        trial_table_fail("widths[${w}].routines[${r}]: the label \"${label}\" is no C++ function's name")
      endif()
      # "pairwise-sum tree" is algorithm::pairwise_sum_tree.
      string(REGEX REPLACE "[^a-z0-9]+" "_" kind "${kind}")
      string(APPEND entries
             "struct ${label}_entry : routine_entry<${word}, ${label}, algorithm::${kind}> {\n"
             "  static constexpr const char* label = \"${label}\";\n};\n")
      if(kind STREQUAL "call_alone")
        list(APPEND call_alone ${label}_entry)
        list(APPEND call_alone_names ${label}_entry)
      else()
        list(APPEND counting ${label}_entry)
        list(APPEND counting_names ${label}_entry)
      endif()
    endforeach()
    set(values "")
    string(JSON value_count LENGTH "${table}" widths ${w} values)
    math(EXPR last_value "${value_count} - 1")
    math(EXPR digits "${bits} / 4")
    math(EXPR length_wanted "${digits} + 2")
    foreach(v RANGE ${last_value})
      string(JSON value GET "${table}" widths ${w} values ${v})
      string(LENGTH "${value}" length)
      if(NOT value MATCHES "^0x[0-9a-f]+$" OR NOT length EQUAL length_wanted)
        trial_table_fail("widths[${w}].values[${v}]: \"${value}\" is not 0x and ${digits} hex digits")
      endif()
      list(APPEND values ${value})
    endforeach()
    list(JOIN counting ", " counting)
    list(JOIN call_alone ", " call_alone)
    list(JOIN values ", " values)
    string(APPEND entries
           "struct width${bits} : width_entry<${word}, routine_list<${counting}>, routine_list<${call_alone}>> {\n"
           "  static constexpr std::array<${word}, ${value_count}> values = {${values}};\n};\n")
    list(APPEND width_names width${bits})
  endforeach()
  set(all_names ${counting_names} ${call_alone_names})
  list(JOIN width_names ", " width_names)
  list(JOIN counting_names ", " counting_names)
  list(JOIN call_alone_names ", " call_alone_names)
  list(JOIN all_names ", " all_names)
  file(CONFIGURE OUTPUT ${generated_include_dir}/trial_table.h @ONLY CONTENT
"// The trial table, written by cmake/trial_table.cmake from
// tools/popcount_tools/trials.json: change the table there, not here.
#pragma once

#include <array>
#include <cstdint>

#include \"bench/harness/table_types.h\"
#include \"popcount/routines.h\"

${entries}
using trial_widths = width_list<${width_names}>;
// Every width's counting routines, then every width's call alone; the
// report times those of its algorithms (table_types.h) alone.
using counting_routines = routine_list<${counting_names}>;
using report_routines = reported_of<counting_routines>;
using call_alone_routines = routine_list<${call_alone_names}>;
using all_routines = routine_list<${all_names}>;
")
endfunction()

check_trial_table()
write_trial_table()
