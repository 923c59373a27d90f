# Shared build settings and helpers.

add_library(quelvor_warnings INTERFACE)
# -Wshadow=local is GCC's own (clang, for the fuzz build, knows no such level).
set(QUELVOR_GCC_WARNINGS $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
target_compile_options(quelvor_warnings INTERFACE -Wall -Wextra -Wpedantic ${QUELVOR_GCC_WARNINGS} -Wno-missing-field-initializers)

# The sanitizers reach every target of the build, our libraries and the
# third-party sources built with them alike: an object built without them
# hides its faults and, under TSan, reports its partners' accesses as races.
# Only C and C++ compiles take them (the embedded-data assembly does not).
set(quelvor_sanitize_compile "")
set(quelvor_sanitize_link "")
if(QUELVOR_ASAN)
  set(quelvor_sanitize_compile -fsanitize=address,undefined -fno-omit-frame-pointer)
  set(quelvor_sanitize_link -fsanitize=address,undefined)
endif()
if(QUELVOR_FUZZ)
  # Every library is instrumented for the fuzzer; only the fuzz targets link its driver.
  set(quelvor_sanitize_compile -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  set(quelvor_sanitize_link -fsanitize=address,undefined)
endif()
if(QUELVOR_TSAN)
  set(quelvor_sanitize_compile -fsanitize=thread -fno-omit-frame-pointer)
  set(quelvor_sanitize_link -fsanitize=thread)
endif()
if(quelvor_sanitize_compile)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${quelvor_sanitize_compile}>")
  add_link_options(${quelvor_sanitize_link})
endif()

# Every folder's sources are picked up by pattern so that parts can land
# independently: *.cpp are library code, *_test.cpp are tests, *_bench.cpp
# are benchmarks.
function(quelvor_sources out dir)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  list(FILTER all EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER all EXCLUDE REGEX "_bench\\.cpp$")
  list(FILTER all EXCLUDE REGEX "/test_support/")
  set(${out} ${all} PARENT_SCOPE)
endfunction()

function(quelvor_test_sources out dir)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  set(${out} ${all} PARENT_SCOPE)
endfunction()
