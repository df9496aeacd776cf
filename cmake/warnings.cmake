# The project's warning set; POPCOUNT_WARNINGS_AS_ERRORS (on in CI) makes
# them errors without forcing that on users' builds.
option(POPCOUNT_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

function(use_project_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion)
    if(POPCOUNT_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  elseif(MSVC)
    target_compile_options(${target} PRIVATE /W4)
    if(POPCOUNT_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  endif()
endfunction()
