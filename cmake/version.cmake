# The project's version, as project(VERSION) gives it, for the programs'
# --version: a header of one constant in the build's generated headers.
file(CONFIGURE OUTPUT ${generated_include_dir}/project_version.h @ONLY CONTENT
"// Written by cmake/version.cmake from project(VERSION) in CMakeLists.txt.
#pragma once

#include <string_view>

inline constexpr std::string_view project_version = \"@PROJECT_VERSION@\";
")
