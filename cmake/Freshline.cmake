# Helpers shared by every folder of the suite.

# freshline_add_program(<target> <installed name> <sources>...)
# Builds one of the suite's programs into the program directory under its installed name
# ("VELTRA.EXE", "freshapp.exe"): Linux ignores the suffix and command lines use the name.
function(freshline_add_program target installed_name)
  add_executable(${target} ${ARGN})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${installed_name})
  freshline_add_version_note(${target})
  freshline_find_libraries_beside(${target})
endfunction()

# freshline_find_libraries_beside(<target>)
# A program or shared object of the program directory finds the suite's shared libraries
# (the platform layer) in its own directory, wherever that directory is: its RUNPATH is
# $ORIGIN alone, in the build tree as in an installation.
function(freshline_find_libraries_beside target)
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
endfunction()

# freshline_add_version_note(<target>)
# Gives a program or shared object the project's file version, read back like a version
# resource by platform::ReadFileVersion.
function(freshline_add_version_note target)
  if(NOT TARGET freshline_version_note)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/version_note.c.in
                   ${CMAKE_BINARY_DIR}/generated/version_note.c @ONLY)
    add_library(freshline_version_note OBJECT ${CMAKE_BINARY_DIR}/generated/version_note.c)
  endif()
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:freshline_version_note>)
endfunction()

# freshline_add_tests(<target> <sources>...)
# One GoogleTest binary per folder; every test gets a fresh host root from the fixture.
function(freshline_add_tests target)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE freshline_testing GTest::gtest_main GTest::gmock)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "LC_ALL=C.UTF-8")
endfunction()

# freshline_add_fuzzer(<target> <sources>...)
# A libFuzzer target; only built with FRESHLINE_FUZZ (clang).
function(freshline_add_fuzzer target)
  if(FRESHLINE_FUZZ)
    add_executable(${target} ${ARGN})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endif()
endfunction()
