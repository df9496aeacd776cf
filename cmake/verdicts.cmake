# What a comparison of two builds calls a difference, for compare-runs and
# popcount_epochs --versus alike. Its one source is
# tools/popcount_tools/verdicts.json, which the tools read beside the
# trial table (popcount_tools/compare.py says what it holds); configuring
# writes the header the program is made from, verdicts.h, into the build.
set(verdicts_source ${PROJECT_SOURCE_DIR}/tools/popcount_tools/verdicts.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${verdicts_source})

function(write_verdicts)
  file(READ ${verdicts_source} verdicts)
  string(JSON format GET "${verdicts}" format)
  if(NOT format EQUAL 1)
    message(FATAL_ERROR "${verdicts_source}: format ${format}, where this build reads format 1")
  endif()
  string(JSON alpha GET "${verdicts}" alpha_pct)
  string(JSON threshold GET "${verdicts}" threshold_pct)
  foreach(number IN ITEMS alpha threshold)
    if(NOT ${number} MATCHES "^[0-9]+(\\.[0-9]+)?$")
      message(FATAL_ERROR "${verdicts_source}: ${number}_pct is ${${number}}, not a plain number")
    endif()
  endforeach()
  set(names "")
  set(words "")
  string(JSON count LENGTH "${verdicts}" verdicts)
  math(EXPR last "${count} - 1")
  foreach(k RANGE ${last})
    string(JSON word GET "${verdicts}" verdicts ${k})
    if(NOT word MATCHES "^[a-z][a-z ]*$")
      message(FATAL_ERROR "${verdicts_source}: verdicts[${k}]: \"${word}\" is not words of a-z")
    endif()
    string(REPLACE " " "_" name "${word}")
    list(APPEND names ${name})
    list(APPEND words "\"${word}\"")
  endforeach()
  list(JOIN names ", " names)
  list(JOIN words ", " words)
  file(CONFIGURE OUTPUT ${generated_include_dir}/verdicts.h @ONLY CONTENT
"// What a comparison calls a difference, written by cmake/verdicts.cmake
// from tools/popcount_tools/verdicts.json: change it there, not here.
#pragma once

#include <array>

// A difference counts where it is significant at alpha and B/A is more
// than threshold away from 1; each verdict's word, as the tools write it.
constexpr double verdict_alpha = @alpha@ / 100.0;
constexpr double verdict_threshold = @threshold@ / 100.0;
enum class verdict { @names@ };
constexpr std::array<const char*, @count@> verdict_words = {@words@};
")
endfunction()

write_verdicts()
