# Settings of the Windows build (64-bit, mingw-w64 GCC; see
# cmake/toolchain-mingw64.cmake).

# Windows 10 and later; no min/max macros from the system headers.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX)
# M_PI and its kin, which glibc gives C++ by default.
add_compile_definitions(_USE_MATH_DEFINES)
# Large translation units pass COFF's 32k section limit.
add_compile_options(-Wa,-mbig-obj)
# libFLAC is a static library here (its headers would ask for the DLL).
add_compile_definitions(FLAC__NO_DLL)
# Everything static (libgcc, libstdc++, winpthreads and the libraries), so
# the DLLs and programs need nothing beside them.
add_link_options(-static)
# Only static libraries are found (never a DLL's import library; the platform
# files set their own list after the toolchain file, so it is set here).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
# Libraries named bare (jpeg, webp) are found in the cross-built prefix.
link_directories(${QUELVOR_WIN_PREFIX}/lib)
# Release DLLs and programs without their symbol tables (a third of the size).
add_link_options($<$<CONFIG:Release>:-s>)

# The build runs its own content generators, and ctest runs the test programs,
# under wine with a prefix inside the build tree.
find_program(QUELVOR_WINE NAMES wine64 wine)
if(QUELVOR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEPREFIX=${PROJECT_BINARY_DIR}/wine WINEDEBUG=-all ${QUELVOR_WINE})
  set(QUELVOR_TARGET_EMULATOR ${CMAKE_CROSSCOMPILING_EMULATOR})
  # The prefix is made once, before anything runs in it (two first runs at
  # once would both try to make it).
  find_program(QUELVOR_WINEBOOT NAMES wineboot REQUIRED)
  set(QUELVOR_WINE_PREFIX_STAMP ${PROJECT_BINARY_DIR}/wine/.quelvor-ready)
  add_custom_command(OUTPUT ${QUELVOR_WINE_PREFIX_STAMP}
    COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${PROJECT_BINARY_DIR}/wine WINEDEBUG=-all ${QUELVOR_WINEBOOT} -i
    COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${PROJECT_BINARY_DIR}/wine WINEDEBUG=-all ${QUELVOR_WINE} winecfg /v win10
    COMMAND ${CMAKE_COMMAND} -E touch ${QUELVOR_WINE_PREFIX_STAMP}
    COMMENT "Making the wine prefix")
  add_custom_target(wine_prefix DEPENDS ${QUELVOR_WINE_PREFIX_STAMP})
else()
  message(WARNING "no wine: the build cannot write its starter kit and instruments")
endif()
