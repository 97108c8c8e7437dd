# korvath_static_or_shared(<name> <archive> <shared target>): an interface target that links the
# library's static archive when the system has one, else the shared library.
function(korvath_static_or_shared name archive shared)
  string(MAKE_C_IDENTIFIER "${archive}" var)
  find_library(${var}_PATH NAMES ${archive})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  get_target_property(includes ${shared} INTERFACE_INCLUDE_DIRECTORIES)
  if(includes)
    set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${includes}")
  endif()
  if(${var}_PATH)
    set_target_properties(${name} PROPERTIES INTERFACE_LINK_LIBRARIES "${${var}_PATH}")
  else()
    set_target_properties(${name} PROPERTIES INTERFACE_LINK_LIBRARIES ${shared})
  endif()
endfunction()

# Conventions of the tree: every unit is foo.h, foo.cpp and foo_test.cpp side by side in its folder.

# korvath_folder_library(<target> <folder> [LIBS ...] [EXCLUDE regex]): the folder's units (its .cpp
# files that are not tests) as one static library, its *_test.cpp files as one gtest binary.
function(korvath_folder_library target folder)
  cmake_parse_arguments(ARG "" "EXCLUDE;TESTS" "LIBS;TEST_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  list(REMOVE_ITEM sources ${tests})
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
    list(FILTER tests EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC korvath_base ${ARG_LIBS})
  else()  # a folder whose units are still to come
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE korvath_base ${ARG_LIBS})
  endif()
  if(KORVATH_TESTS AND tests)
    set(test_target ${target}_tests)
    if(ARG_TESTS)
      set(test_target ${ARG_TESTS})
    endif()
    add_executable(${test_target} ${tests})
    target_link_libraries(${test_target} PRIVATE ${target} ${ARG_TEST_LIBS}
                          GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${test_target} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# korvath_fuzz_target(<name> SOURCE <file> LIBS ... CORPUS <dir>):
# with KORVATH_FUZZ (clang) a libFuzzer binary; otherwise the same entry point linked to a small
# driver that replays the seed corpus, registered with ctest so the target cannot rot.
function(korvath_fuzz_target name)
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCE})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(KORVATH_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    if(KORVATH_TESTS)
      add_test(NAME ${name}_replay COMMAND ${name} ${ARG_CORPUS})
    endif()
  endif()
endfunction()
