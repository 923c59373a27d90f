#!/usr/bin/env bash
# Cross-builds the third-party libraries of the Windows build from Debian's own
# source packages with Debian's x86_64-w64-mingw32 GCC (posix threads), as
# static libraries, into a prefix kept outside the build tree so that later
# runs on the same machine reuse it:
#     ${QUELVOR_WIN_PREFIX:-/var/cache/quelvor-win64}
# Each library is built from the same Debian source version as the Linux
# build's package where apt still serves it, so both decode alike. A stamp per
# package and version makes the script idempotent; logs go to $PREFIX/logs.
#     scripts/win-deps.sh            build what is missing
#     JOBS=6 scripts/win-deps.sh     fewer parallel jobs
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
prefix=${QUELVOR_WIN_PREFIX:-/var/cache/quelvor-win64}
jobs=${JOBS:-$(nproc)}
triple=x86_64-w64-mingw32
toolchain=$repo/cmake/toolchain-mingw64.cmake
started=$(date +%s)

SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

# --- the tools (through install-deps.sh, which takes further packages) -------
# Mesa's Vulkan drivers give wine's Direct3D 12 a (software) device for the
# editor painter's tests.
bash "$repo/scripts/install-deps.sh" \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  mingw-w64-tools libz-mingw-w64-dev nasm dpkg-dev xz-utils wine wine64 nsis mesa-vulkan-drivers

# --- source packages -----------------------------------------------------------
# A deb-src entry beside the machine's own Debian sources, once.
ensure_deb_src() {
  apt-cache showsrc --only-source zlib 2>/dev/null | grep -q '^Version:' && return 0
  local out=/etc/apt/sources.list.d/quelvor-deb-src.sources
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$out" >/dev/null
  elif [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
    out=/etc/apt/sources.list.d/quelvor-deb-src.list
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $SUDO tee "$out" >/dev/null
  else
    echo "win-deps: no Debian apt source to add a deb-src entry beside" >&2; exit 1
  fi
  $SUDO apt-get update -qq
}

# versions_of <source package> <Linux binary package>: the source versions to
# try, the one the Linux package came from first (so both builds decode
# alike), then the others apt serves, newest first.
versions_of() {
  local src=$1 bin=$2 v s i
  local served; served=$(apt-cache showsrc --only-source "$src" | awk '/^Version:/{print $2}' | sort -u)
  v=$(dpkg-query -W -f='${source:Version}' "$bin" 2>/dev/null || true)
  if [ -n "$v" ] && grep -qxF "$v" <<<"$served"; then echo "$v"; fi
  local rest=()
  for s in $served; do
    [ "$s" = "$v" ] && continue
    # insert in order, newest first
    for ((i = ${#rest[@]}; i > 0; i--)); do
      dpkg --compare-versions "$s" gt "${rest[i-1]}" || break
      rest[i]=${rest[i-1]}
    done
    rest[i]=$s
  done
  [ ${#rest[@]} -eq 0 ] || printf '%s\n' "${rest[@]}"
}

mkdir -p "$prefix"/{src,build,logs,stamps,lib/pkgconfig,include}

# fetch <source package> <version>: unpacks it under $prefix/src; fails when
# the archive no longer holds that version.
fetch() {
  local src=$1 ver=$2 dir=$prefix/src/${1}_${2#*:}
  [ -f "$dir/.unpacked" ] && return 0
  rm -rf "$dir"; mkdir -p "$dir"
  if (cd "$dir" && apt-get source -qq "$src=$ver" >"$prefix/logs/$src.fetch.log" 2>&1); then
    touch "$dir/.unpacked"
  else
    rm -rf "$dir"; return 1
  fi
}
src_dir() { find "$prefix/src/${1}_${2#*:}" -mindepth 1 -maxdepth 1 -type d | head -n1; }

cmake_dep() {  # cmake_dep <name> <source dir> <cmake args...>
  local name=$1 srcdir=$2; shift 2
  local b=$prefix/build/$name
  rm -rf "$b"
  cmake -S "$srcdir" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQUELVOR_WIN_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_INCLUDEDIR=include -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF \
    -DZLIB_LIBRARY=/usr/$triple/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$triple/include "$@"
  cmake --build "$b" -j "$jobs"
  cmake --install "$b"
}

# build <name> <source package> <Linux binary package> <function>
build() {
  local name=$1 src=$2 bin=$3 fn=$4 ver="" v t0
  local candidates; candidates=$(versions_of "$src" "$bin")
  [ -n "$candidates" ] || { echo "win-deps: apt serves no source of $src" >&2; exit 1; }
  for v in $candidates; do
    if [ -f "$prefix/stamps/${name}_${v#*:}" ]; then
      printf '  %-10s %-32s cached\n' "$name" "$v" >"$prefix/logs/summary.$name"; return
    fi
  done
  t0=$(date +%s)
  for v in $candidates; do
    if fetch "$src" "$v"; then ver=$v; break; fi
  done
  [ -n "$ver" ] || { echo "win-deps: apt-get source $src failed, see $prefix/logs/$src.fetch.log" >&2; exit 1; }
  local dir; dir=$(src_dir "$src" "$ver")
  if ! ( cd "$dir" && "$fn" "$dir" ) >"$prefix/logs/$name.log" 2>&1; then
    echo "win-deps: $name $ver failed; the end of $prefix/logs/$name.log:" >&2
    tail -n 30 "$prefix/logs/$name.log" >&2; exit 1
  fi
  rm -f "$prefix/stamps/${name}_"*; touch "$prefix/stamps/${name}_${ver#*:}"
  printf '  %-10s %-32s built in %ss\n' "$name" "$ver" $(( $(date +%s) - t0 )) >"$prefix/logs/summary.$name"
}

# --- the recipes -----------------------------------------------------------------
b_ffmpeg() {
  local b=$prefix/build/ffmpeg; rm -rf "$b"; mkdir -p "$b"; cd "$b"
  # Decoders, demuxers (with their parsers) and the resampler; nothing that
  # reaches the network or a device, and no programs.
  "$1/configure" --prefix="$prefix" --target-os=mingw32 --arch=x86_64 --enable-cross-compile \
    --cross-prefix=$triple- --cc=$triple-gcc-posix --cxx=$triple-g++-posix \
    --pkg-config=pkg-config --pkg-config-flags=--static \
    --enable-static --disable-shared --disable-programs --disable-doc --disable-debug \
    --disable-autodetect --enable-zlib --enable-w32threads --disable-network \
    --disable-everything --enable-decoders --enable-demuxers --enable-parsers \
    --enable-protocol=file --disable-avdevice --disable-avfilter --disable-swscale \
    --disable-postproc --enable-swresample \
    --extra-cflags="-I/usr/$triple/include" --extra-ldflags="-L/usr/$triple/lib"
  make -j "$jobs"
  make install
}
b_flac() {
  cmake_dep flac "$1" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
    -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF -DBUILD_CXXLIBS=OFF \
    -DWITH_STACK_PROTECTOR=OFF  # mingw would need libssp beside it
}
b_curl() {
  # Schannel: Windows' own TLS and certificate store; no OpenSSL on Windows.
  cmake_dep curl "$1" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DBUILD_CURL_EXE=OFF \
    -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DCURL_USE_LIBSSH2=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DCURL_ZLIB=ON -DENABLE_UNICODE=ON -DCURL_STATIC_CRT=OFF
}
b_freetype() {
  cmake_dep freetype "$1" -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON \
    -DFT_DISABLE_BROTLI=ON -DFT_REQUIRE_ZLIB=ON
}
b_png() {
  cmake_dep libpng "$1" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
}
b_jpeg() {
  # (its own CMake resolves relative install folders against its source folder)
  cmake_dep libjpeg-turbo "$1" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DCMAKE_INSTALL_INCLUDEDIR="$prefix/include" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DCMAKE_ASM_NASM_COMPILER=nasm
}
b_webp() {
  cmake_dep libwebp "$1" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
    -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
}
b_kissfft() {
  cmake_dep kissfft "$1" -DKISSFFT_DATATYPE=float -DKISSFFT_STATIC=ON -DKISSFFT_TOOLS=OFF \
    -DKISSFFT_TEST=OFF -DKISSFFT_OPENMP=OFF -DKISSFFT_PKGCONFIG=ON
}
b_openssl() {
  # For the tests' loopback HTTPS server only: it goes to a prefix of its own
  # so that nothing of the product finds it (the product's downloads go
  # through curl with Schannel).
  local b=$prefix/build/openssl; rm -rf "$b"; mkdir -p "$b"; cd "$b"
  "$1/Configure" mingw64 --prefix="$prefix/test-openssl" --libdir=lib no-shared no-module no-tests \
    no-legacy no-engine no-dso no-ui-console \
    CC=$triple-gcc-posix AR=$triple-ar RANLIB=$triple-ranlib RC=$triple-windres &&
  make -j "$jobs" build_libs && make install_dev
}
b_gtest() {
  cmake_dep googletest "$1" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}
b_ebur128() {
  cmake_dep libebur128 "$1" -DBUILD_STATIC_LIBS=ON -DENABLE_TESTS=OFF
}
b_json() {
  cmake_dep nlohmann-json "$1" -DJSON_BuildTests=OFF -DJSON_Install=ON -DJSON_MultipleHeaders=ON
}
b_fmt() {
  # Header-only: fmt::fmt carries FMT_HEADER_ONLY, so nothing is linked.
  rm -rf "$prefix/include/fmt"; cp -r "$1/include/fmt" "$prefix/include/fmt"
  mkdir -p "$prefix/lib/cmake/fmt"
  local v; v=$(sed -n 's/^#define FMT_VERSION \([0-9]*\)/\1/p' "$1/include/fmt/core.h")
  printf 'set(PACKAGE_VERSION %s.%s.%s)\nif(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)\n  set(PACKAGE_VERSION_COMPATIBLE FALSE)\nelse()\n  set(PACKAGE_VERSION_COMPATIBLE TRUE)\nendif()\n' \
    $((v / 10000)) $((v / 100 % 100)) $((v % 100)) >"$prefix/lib/cmake/fmt/fmt-config-version.cmake"
  cat >"$prefix/lib/cmake/fmt/fmt-config.cmake" <<'CFG'
# {fmt} as headers only (written by scripts/win-deps.sh).
if(NOT TARGET fmt::fmt)
  get_filename_component(_fmt_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  add_library(fmt::fmt INTERFACE IMPORTED)
  set_target_properties(fmt::fmt PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_fmt_prefix}/include"
    INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
  add_library(fmt::fmt-header-only ALIAS fmt::fmt)
endif()
CFG
}
b_stb() {
  # Debian's libstb.a: one object per stb header with its implementation.
  local b=$prefix/build/stb; rm -rf "$b"; mkdir -p "$b" "$prefix/include/stb"
  cp "$1"/stb*.h "$prefix/include/stb/"
  local objs=()
  for h in "$1"/stb*.h; do
    local n; n=$(basename "$h" .h)
    grep -q "${n^^}_IMPLEMENTATION" "$h" || continue
    case $n in stb_vorbis|stb_connected_components|stb_tilemap_editor|stb_voxel_render|stb_textedit|stb_easy_font|stb_herringbone_wang_tile|stb_include|stb_leakcheck|stb) continue ;; esac
    printf '#define %s_IMPLEMENTATION\n#include "%s.h"\n' "${n^^}" "$n" >"$b/$n.c"
    $triple-gcc-posix -O2 -I"$1" -c "$b/$n.c" -o "$b/$n.o"
    objs+=("$b/$n.o")
  done
  rm -f "$prefix/lib/libstb.a"; $triple-ar rcs "$prefix/lib/libstb.a" "${objs[@]}"
}
b_imgui() {
  # The toolkit's core, its std::string helpers and its FreeType rasteriser;
  # the backends stay out (the editor host draws through its own).
  local b=$prefix/build/imgui; rm -rf "$b"; mkdir -p "$b" "$prefix/include/imgui"
  cp "$1"/*.h "$1"/misc/cpp/imgui_stdlib.h "$1"/misc/freetype/imgui_freetype.h "$prefix/include/imgui/"
  local objs=() f
  for f in imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp imgui_demo.cpp \
           misc/cpp/imgui_stdlib.cpp misc/freetype/imgui_freetype.cpp; do
    local o=$b/$(basename "$f" .cpp).o
    $triple-g++-posix -O2 -I"$1" -I"$prefix/include/stb" -I"$prefix/include/freetype2" \
      -I"$prefix/include" -c "$1/$f" -o "$o" &
    objs+=("$o")
  done
  wait
  rm -f "$prefix/lib/libimgui.a"; $triple-ar rcs "$prefix/lib/libimgui.a" "${objs[@]}"
}

ensure_deb_src
rm -f "$prefix"/logs/summary.*
# FFmpeg is the long one: it builds beside the others.
build ffmpeg ffmpeg libavcodec-dev b_ffmpeg &
ffmpeg_pid=$!
build flac     flac          libflac-dev          b_flac
build curl     curl          libcurl4-openssl-dev b_curl
build freetype freetype      libfreetype-dev      b_freetype
build libpng   libpng1.6     libpng-dev           b_png
build jpeg     libjpeg-turbo libjpeg62-turbo-dev  b_jpeg
build webp     libwebp       libwebp-dev          b_webp
build kissfft  kissfft       libkissfft-dev       b_kissfft
build gtest    googletest    libgtest-dev         b_gtest
build openssl  openssl       libssl-dev           b_openssl
build ebur128  libebur128    libebur128-dev       b_ebur128
build json     nlohmann-json3 nlohmann-json3-dev b_json
build fmt      fmtlib        libfmt-dev           b_fmt
build stb      libstb        libstb-dev           b_stb
build imgui    imgui         libimgui-dev         b_imgui
wait "$ffmpeg_pid"

echo "win-deps: $prefix (zlib from Debian's libz-mingw-w64-dev)"
cat "$prefix"/logs/summary.*
echo "win-deps: done in $(( $(date +%s) - started ))s"
