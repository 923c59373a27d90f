# 64-bit Windows with Debian's mingw-w64 GCC (posix threads, the same GCC as
# the Linux build), against the libraries scripts/win-deps.sh cross-builds:
#     scripts/win-deps.sh
#     cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUELVOR_WIN_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUELVOR_WIN_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUELVOR_WIN_TRIPLE}-g++-posix)
set(CMAKE_ASM_COMPILER ${QUELVOR_WIN_TRIPLE}-gcc-posix)
set(CMAKE_RC_COMPILER ${QUELVOR_WIN_TRIPLE}-windres)

# Where scripts/win-deps.sh put the libraries (a cache outside the build tree).
if(NOT QUELVOR_WIN_PREFIX)
  if(DEFINED ENV{QUELVOR_WIN_PREFIX})
    set(QUELVOR_WIN_PREFIX $ENV{QUELVOR_WIN_PREFIX})
  else()
    set(QUELVOR_WIN_PREFIX /var/cache/quelvor-win64)
  endif()
endif()
set(QUELVOR_WIN_PREFIX ${QUELVOR_WIN_PREFIX} CACHE PATH "prefix of the cross-built libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUELVOR_WIN_PREFIX)

set(CMAKE_FIND_ROOT_PATH ${QUELVOR_WIN_PREFIX} /usr/${QUELVOR_WIN_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the cross-built libraries, with their static link lines.
set(ENV{PKG_CONFIG_LIBDIR} "${QUELVOR_WIN_PREFIX}/lib/pkgconfig:/usr/${QUELVOR_WIN_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_EXECUTABLE ${CMAKE_CURRENT_LIST_DIR}/pkg-config-static.sh CACHE FILEPATH "pkg-config for the cross build")
