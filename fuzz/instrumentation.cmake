# The fuzzing build (ZIRIZ_FUZZ=ON), configured in a build folder of its own
# with CC=clang CXX=clang++ (scripts/fuzz.sh does so).
#
# libFuzzer needs clang's coverage instrumentation in the code it explores,
# and the library is most of that code; but clang has no -fexec-charset=CP932,
# which gives the library's plain literals their Shift-JIS bytes. So every
# compile that asks for CP932 goes through fuzz/cp932-cc: clang preprocesses,
# cp932-literals rewrites the plain literals into CP932 escapes (the bytes g++
# would have made), and clang compiles the result. Everything else - the flags,
# the warnings, the objects - stays as in the normal build.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ZIRIZ_FUZZ needs clang: configure a build folder of its own with "
                      "CC=clang CXX=clang++ (scripts/fuzz.sh does)")
endif()

# The test suite needs the shared library, which instrumented objects cannot
# make (fuzz/CMakeLists.txt); it runs in the normal builds.
if(ZIRIZ_TESTS)
  message(FATAL_ERROR "ZIRIZ_FUZZ builds the fuzz targets only: configure with -DZIRIZ_TESTS=OFF")
endif()

# The rewriter is made at configure time, before any target that needs it.
set(ZIRIZ_CP932_LITERALS ${CMAKE_BINARY_DIR}/cp932-literals)
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -O2 -Wall -Wextra -o ${ZIRIZ_CP932_LITERALS}
          ${CMAKE_CURRENT_LIST_DIR}/cp932_literals.cpp
  RESULT_VARIABLE ZIRIZ_CP932_RESULT ERROR_VARIABLE ZIRIZ_CP932_ERRORS)
if(NOT ZIRIZ_CP932_RESULT EQUAL 0)
  message(FATAL_ERROR "building cp932-literals failed:\n${ZIRIZ_CP932_ERRORS}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/cp932_literals.cpp)
set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/cp932-cc ${ZIRIZ_CP932_LITERALS})
set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/cp932-cc ${ZIRIZ_CP932_LITERALS})

# Every object carries the coverage counters and comparison hooks libFuzzer
# follows, and the sanitizers whose reports count as crashes.
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
