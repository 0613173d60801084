# jv_fuzz_target(<name> LABELS s11 [...] DEPS lib ... [SOURCES f.cpp ...])
#
# One fuzz target per parser of outside input, in fuzz/<name>/: the sources
# (every *.cpp of the folder unless SOURCES is given) define
# LLVMFuzzerTestOneInput, and corpus/ holds the seed inputs.
#
# Every build makes fuzz_<name>_replay, which feeds each corpus file to the
# target once through a plain driver; CTest runs it as fuzz.<name> with the
# label "fuzz" and LABELS, so `make test` replays every corpus in both build
# types. A build configured with -DJV_FUZZ=ON (clang) also makes fuzz_<name>,
# the libFuzzer program that `make fuzz` runs.
function(jv_fuzz_target name)
  cmake_parse_arguments(F "" "" "LABELS;DEPS;SOURCES" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT F_SOURCES)
    file(GLOB F_SOURCES CONFIGURE_DEPENDS ${dir}/*.cpp)
  endif()
  add_executable(fuzz_${name}_replay ${F_SOURCES})
  target_link_libraries(fuzz_${name}_replay PRIVATE ${F_DEPS} jv_fuzz_replay_main)
  # Helpers the targets share live in fuzz/support/.
  target_include_directories(fuzz_${name}_replay PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
  set_target_properties(fuzz_${name}_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_test(NAME fuzz.${name} COMMAND fuzz_${name}_replay ${dir}/corpus)
  set_tests_properties(fuzz.${name} PROPERTIES LABELS "fuzz;${F_LABELS}")
  if(JV_FUZZ)
    add_executable(fuzz_${name} EXCLUDE_FROM_ALL ${F_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE ${F_DEPS})
    target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(fuzzers fuzz_${name})
    set_property(GLOBAL APPEND PROPERTY JV_FUZZ_TARGETS "${name}|${dir}/corpus")
  endif()
endfunction()
