# grusk_library(<name> [GUI] SOURCES ... [DEPS ...])
#   One folder = one static library. Engine folders sit on JUCE's audio half only; GUI (the
#   processor and what draws) adds the GUI half.
function(grusk_library name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(ARG_GUI)
    target_link_libraries(${name} PUBLIC grusk_juce_gui ${ARG_DEPS})
  else()
    target_link_libraries(${name} PUBLIC grusk_juce_audio ${ARG_DEPS})
  endif()
  set_target_properties(${name} PROPERTIES
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  grusk_warnings(${name})
endfunction()

# Headless tests name an X display that does not exist: with none at all, JUCE attaches to ":0.0",
# which may be a virtual X server another test starts and stops meanwhile.
set(GRUSK_NO_DISPLAY "DISPLAY=:2719")

# grusk_test(<name> SOURCES ... [DEPS ...] [LABELS ...])
#   One GoogleTest executable registered as one CTest test.
function(grusk_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} $<TARGET_OBJECTS:grusk_testmain>)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} grusk_testsupport GTest::gtest)
  grusk_warnings(${name})
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set(timeout 600)
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout}
    ENVIRONMENT "GRUSK_SOURCE_DIR=${CMAKE_SOURCE_DIR};GRUSK_BINARY_DIR=${CMAKE_BINARY_DIR};${GRUSK_NO_DISPLAY}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# grusk_bench(<name> SOURCES ... [DEPS ...])
function(grusk_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  grusk_warnings(${name})
endfunction()
