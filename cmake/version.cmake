# The version the programs print: the project's version, and the git commit when the sources are
# a git checkout of their own ("0.1.0+g1a2b3c4"). A tarball without .git gets the version alone.
#
# Included from the project, it defines the interface target korvath_version, whose users include
# "korvath_version.h" (KORVATH_VERSION). The header is rewritten at every build by this same file
# in script mode, and only when its text changes, so a new commit rebuilds what prints it and
# nothing else.

if(CMAKE_SCRIPT_MODE_FILE)
  set(version "${KORVATH_PROJECT_VERSION}")
  find_package(Git QUIET)
  if(GIT_FOUND)
    # Only the sources' own repository counts, not one that happens to hold an unpacked tarball.
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${KORVATH_SOURCE_DIR}" rev-parse --show-toplevel
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE top_status ERROR_QUIET)
    file(REAL_PATH "${KORVATH_SOURCE_DIR}" source_dir)
    if(top_status EQUAL 0 AND top)
      file(REAL_PATH "${top}" top)
    endif()
    if(top_status EQUAL 0 AND top STREQUAL source_dir)
      execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${KORVATH_SOURCE_DIR}" rev-parse --short HEAD
                      OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE commit_status ERROR_QUIET)
      if(commit_status EQUAL 0 AND commit MATCHES "^[0-9a-f]+$")
        string(APPEND version "+g${commit}")
      endif()
    endif()
  endif()
  set(text "// Written by cmake/version.cmake at build time.\n#pragma once\n#define KORVATH_VERSION \"${version}\"\n")
  set(old "")
  if(EXISTS "${KORVATH_VERSION_HEADER}")
    file(READ "${KORVATH_VERSION_HEADER}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${KORVATH_VERSION_HEADER}" "${text}")
  endif()
  return()
endif()

set(korvath_version_dir ${PROJECT_BINARY_DIR}/generated)
set(korvath_version_header ${korvath_version_dir}/korvath_version.h)
add_custom_target(korvath_version_header
  COMMAND ${CMAKE_COMMAND} -DKORVATH_PROJECT_VERSION=${PROJECT_VERSION}
          -DKORVATH_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DKORVATH_VERSION_HEADER=${korvath_version_header}
          -P ${CMAKE_CURRENT_LIST_FILE}
  BYPRODUCTS ${korvath_version_header}
  COMMENT "Checking the version"
  VERBATIM)
add_library(korvath_version INTERFACE)
target_include_directories(korvath_version INTERFACE ${korvath_version_dir})
add_dependencies(korvath_version korvath_version_header)
