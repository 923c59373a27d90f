# Shared build settings and helpers.

add_library(quelvor_warnings INTERFACE)
target_compile_options(quelvor_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow=local -Wno-missing-field-initializers)

add_library(quelvor_sanitizers INTERFACE)
if(QUELVOR_ASAN)
  target_compile_options(quelvor_sanitizers INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(quelvor_sanitizers INTERFACE -fsanitize=address,undefined)
endif()
if(QUELVOR_FUZZ)
  # Every library is instrumented for the fuzzer; only the fuzz targets link its driver.
  target_compile_options(quelvor_sanitizers INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(quelvor_sanitizers INTERFACE -fsanitize=address,undefined)
endif()
if(QUELVOR_TSAN)
  target_compile_options(quelvor_sanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(quelvor_sanitizers INTERFACE -fsanitize=thread)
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
