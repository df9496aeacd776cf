# The tools installed beside the programs. The launchers and their package
# go into lib/popcount-bench, side by side as in the source tree, so that a
# launcher finds its package as it does there, and bin/ holds a link to
# each launcher. The formats' schemas, which the tools check JSON against,
# travel in the package, and installed.json tells the installed package
# its version and where the schemas and the programs are
# (tools/popcount_tools/layout.py reads it). Windows has no such links, and
# its tools run from the source tree (py tools\repeat-runs).
if(WIN32)
  return()
endif()

set(tools_install_dir lib/popcount-bench)
set(tool_names repeat-runs summarize-runs plot-report compare-runs run-spread)
list(TRANSFORM tool_names PREPEND ${PROJECT_SOURCE_DIR}/tools/ OUTPUT_VARIABLE tool_launchers)
install(PROGRAMS ${tool_launchers} DESTINATION ${tools_install_dir})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/popcount_tools DESTINATION ${tools_install_dir}
        PATTERN "__pycache__" EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/formats/ DESTINATION ${tools_install_dir}/popcount_tools/formats)

# Relative to the package, so that the installation may be moved, or made
# with cmake --install --prefix anywhere.
file(RELATIVE_PATH programs_from_package /prefix/${tools_install_dir}/popcount_tools /prefix/bin)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/installed.json CONTENT
"{\"format\": 1, \"version\": \"${PROJECT_VERSION}\", \"formats\": \"formats\", \"programs\": \"${programs_from_package}\"}
")
install(FILES ${PROJECT_BINARY_DIR}/installed.json DESTINATION ${tools_install_dir}/popcount_tools)

foreach(tool IN LISTS tool_names)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${tool}\")
    message(STATUS \"Installing: \${link} -> ../${tools_install_dir}/${tool}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(CREATE_LINK ../${tools_install_dir}/${tool} \"\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")")
endforeach()
