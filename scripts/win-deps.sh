#!/usr/bin/env bash
# Cross-builds the third-party libraries of the Windows build from Debian's own
# source packages with Debian's x86_64-w64-mingw32 GCC (posix threads), as
# static libraries, into a prefix kept outside the build tree so that later
# runs on the same machine reuse it:
#     ${QUELVOR_WIN_PREFIX:-/var/cache/quelvor-win64}
# Each library is built from the same Debian source version as the Linux
# build's package where apt still serves it, so both decode alike. A stamp per
# package, version and build rule makes the script idempotent: a package is
# stamped only once the files the build uses are in the prefix, and a changed
# recipe (or cmake_dep, or the toolchain file) names another stamp, so that
# package is built again. Logs go to $PREFIX/logs.
#     scripts/win-deps.sh            build what is missing
#     JOBS=6 scripts/win-deps.sh     at most 6 compiles at once (default: see
#                                    scripts/jobs.sh)
# Sourced (by tests/scripts/win-deps-beside.sh) it only defines build_beside.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=${QUELVOR_WIN_PREFIX:-/var/cache/quelvor-win64}
# (the checks below read it as a pattern, and CMake and pkg-config take no spaces)
[[ $prefix =~ ^/[A-Za-z0-9._/-]+$ ]] ||
  { echo "win-deps: QUELVOR_WIN_PREFIX must be an absolute path of letters, digits and . _ - /, not '$prefix'" >&2; exit 1; }
jobs=$(bash "$repo/scripts/jobs.sh")
triple=x86_64-w64-mingw32
toolchain=$repo/cmake/toolchain-mingw64.cmake
started=$(date +%s)

# build_beside <long row> <other rows...>: the long row's package builds in
# the background on half of JOBS while the others build one after another on
# the other half, so that no more than JOBS compiles run at once. (In a
# process group of its own, so that a failure on this side stops it too.)
# The background side writes its exit status to a file: once it has ended,
# bash forgets it as soon as its process id is handed out again (the other
# side starts thousands of processes), and `wait` then cannot tell.
build_beside() {
  local long=$1 row pid rc status
  shift
  status=$(mktemp "${TMPDIR:-/tmp}/win-deps-side.XXXXXX")
  set -m
  { set +e; ( set -e; jobs=$(( (jobs + 1) / 2 )) build_row "$long" ); echo $? >"$status"; } &
  pid=$!
  set +m
  # shellcheck disable=SC2064  # the id and the file are known now
  trap "kill -- -$pid 2>/dev/null || true; rm -f '$status'" EXIT
  for row in "$@"; do jobs=$(( jobs / 2 )) build_row "$row"; done
  wait "$pid" 2>/dev/null || true  # (the outcome is the file's)
  trap - EXIT
  rc=$(cat "$status" 2>/dev/null || true)
  rm -f "$status"
  [ -n "$rc" ] || { echo "win-deps: the ${long%% *} side ended without an exit status" >&2; exit 1; }
  [ "$rc" -eq 0 ] || exit "$rc"  # (its recipe said why)
}
[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

# --- the tools (through install-deps.sh, which takes further packages) -------
# Mesa's Vulkan drivers give wine's Direct3D 12 a (software) device for the
# editor painter's tests.
bash "$repo/scripts/install-deps.sh" \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  mingw-w64-tools libz-mingw-w64-dev nasm dpkg-dev xz-utils wine wine64 nsis mesa-vulkan-drivers

# --- source packages -----------------------------------------------------------
# (a deb-src entry beside the machine's own Debian sources: ensure_deb_src)
# shellcheck source=scripts/deb-src.sh
source "$repo/scripts/deb-src.sh"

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
  # What this package's last build installed goes first, so that the checks
  # afterwards see only what this build installs.
  [ ! -f "$b/install_manifest.txt" ] || xargs -r -d '\n' rm -f <"$b/install_manifest.txt"
  rm -rf "$b"
  cmake -S "$srcdir" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQUELVOR_WIN_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_INCLUDEDIR=include -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF \
    -DZLIB_LIBRARY=/usr/$triple/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$triple/include "$@"
  cmake --build "$b" -j "$jobs"
  cmake --install "$b"
  # Every path into the prefix that its .pc and CMake files name must be there
  # (an absolute install folder that a project writes after its prefix, as
  # freetype, libebur128 and googletest do, names one that is not).
  local re=${prefix//./\\.}
  local configs; configs=$(grep -E '\.(pc|cmake)$' "$b/install_manifest.txt" || true)
  local bad; bad=$({ xargs -r -d '\n' grep -ohE "(\\\$\{(_IMPORT_PREFIX|prefix|exec_prefix)\}|$re)/[^\";)> ]*" <<<"$configs" || true; } |
    sed "s|^\${[A-Za-z_]*}|$prefix|" | sort -u | while read -r p; do [ -e "$p" ] || echo "$p"; done)
  [ -z "$bad" ] || { printf 'win-deps: %s installed CMake or pkg-config files naming what is not there:\n%s\n' "$name" "$bad"; return 1; }
}

# stamp <name> <version> <function>: the file saying that this version was
# built by the recipe as it stands; its name carries a hash of the recipe, of
# the helper the CMake recipes share and of the toolchain file, so that a
# change to any of them names another stamp and the package is built again.
stamp() {
  local h; h=$({ declare -f "$3" cmake_dep; cat "$toolchain"; } | sha256sum | cut -c1-12)
  echo "$prefix/stamps/${1}_${2#*:}_$h"
}

# missing <name>: the files of needs[name] that the prefix lacks, and the
# pkg-config modules there that do not resolve or name a directory that is
# not there, one a line (nothing when all is well). pkg-config looks where the
# toolchain file makes the build look.
missing() {
  local f m flags w
  for f in ${needs[$1]}; do
    if [[ $f == pc:* ]]; then
      m=${f#pc:}
      if ! flags=$(PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:/usr/$triple/lib/pkgconfig" PKG_CONFIG_PATH="" \
                   pkg-config --static --cflags --libs "$m" 2>&1); then
        echo "$m.pc: $flags"; continue
      fi
      for w in $flags; do
        case $w in -I*|-L*) [ -d "${w:2}" ] || echo "${w:2} (named by $m.pc)" ;; esac
      done
    else
      [ -e "$prefix/$f" ] || echo "$prefix/$f"
    fi
  done
  return 0
}

# cached <name> <source package> <Linux binary package> <function>: whether
# one of the versions apt serves is stamped by the recipe as it stands, with
# all the build uses in the prefix (its summary line then says "cached").
declare -A candidates_of
cached() {
  local name=$1 src=$2 bin=$3 fn=$4 v lacks
  local candidates; candidates=$(versions_of "$src" "$bin")
  [ -n "$candidates" ] || { echo "win-deps: apt serves no source of $src" >&2; exit 1; }
  candidates_of[$name]=$candidates
  for v in $candidates; do
    [ -f "$(stamp "$name" "$v" "$fn")" ] || continue
    lacks=$(missing "$name")
    if [ -z "$lacks" ]; then
      printf '  %-10s %-32s cached\n' "$name" "$v" >"$prefix/logs/summary.$name"; return 0
    fi
    echo "win-deps: $name $v is stamped, but the prefix lacks $(head -n1 <<<"$lacks"); building it again" >&2
    return 1
  done
  return 1
}

# build <name> <source package> <Linux binary package> <function> (after
# cached, which found the versions): fetches, builds, checks, stamps.
build() {
  local name=$1 src=$2 fn=$4 ver="" v t0 rc lacks l
  t0=$(date +%s)
  for v in ${candidates_of[$name]}; do
    if fetch "$src" "$v"; then ver=$v; break; fi
  done
  [ -n "$ver" ] || { echo "win-deps: apt-get source $src failed, see $prefix/logs/$src.fetch.log" >&2; exit 1; }
  local dir; dir=$(src_dir "$src" "$ver")
  rm -f "$prefix/stamps/${name}_"*
  # (not as a condition: there bash would ignore set -e inside the recipe)
  set +e
  ( set -e; cd "$dir"; "$fn" "$dir" ) >"$prefix/logs/$name.log" 2>&1
  rc=$?
  set -e
  if [ "$rc" -ne 0 ]; then
    echo "win-deps: $name $ver failed; the end of $prefix/logs/$name.log:" >&2
    tail -n 30 "$prefix/logs/$name.log" >&2; exit 1
  fi
  lacks=$(missing "$name")
  if [ -n "$lacks" ]; then
    printf 'win-deps: %s %s built, but the prefix lacks what the build uses (not stamped; see %s):\n' \
      "$name" "$ver" "$prefix/logs/$name.log" >&2
    while IFS= read -r l; do echo "  $l"; done <<<"$lacks" >&2; exit 1
  fi
  touch "$(stamp "$name" "$ver" "$fn")"
  printf '  %-10s %-32s built in %ss\n' "$name" "$ver" $(( $(date +%s) - t0 )) >"$prefix/logs/summary.$name"
}

# --- the recipes -----------------------------------------------------------------
b_ffmpeg() {
  local b=$prefix/build/ffmpeg; rm -rf "$b"; mkdir -p "$b"; cd "$b"
  # Decoders, demuxers (with their parsers) and the resampler; nothing that
  # reaches the network or a device, and no programs.
  "$1/configure" --prefix="$prefix" --libdir="$prefix/lib" --incdir="$prefix/include" \
    --pkgconfigdir="$prefix/lib/pkgconfig" --target-os=mingw32 --arch=x86_64 --enable-cross-compile \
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
  "$1/Configure" mingw64 --prefix="$prefix/test-openssl" --libdir="$prefix/test-openssl/lib" no-shared no-module no-tests \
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
  # the backends stay out (the editor host draws through its own). Built
  # from a copy whose imconfig.h keeps characters in 32 bits (emoji typed
  # into a field stay themselves), the library and the installed headers alike.
  local b=$prefix/build/imgui; rm -rf "$b"; mkdir -p "$b/src" "$prefix/include/imgui"
  cp -r "$1"/. "$b/src/"
  printf '\n// Characters beyond U+FFFF are kept (scripts/win-deps.sh).\n#define IMGUI_USE_WCHAR32\n' >>"$b/src/imconfig.h"
  # A typed character of the private-use area is kept like any other (the
  # toolkit drops them for another platform's arrow keys).
  local widgets=$b/src/imgui_widgets.cpp
  grep -q 'if (c >= 0xE000 && c <= 0xF8FF)' "$widgets" || { echo "no private-use filter in $widgets to take out" >&2; return 1; }
  sed -i '/Filter private Unicode range/,/return false;/d' "$widgets"
  if grep -q '0xE000 && c <= 0xF8FF' "$widgets"; then echo "the private-use filter in $widgets is still there" >&2; return 1; fi
  cp "$b/src"/*.h "$b/src"/misc/cpp/imgui_stdlib.h "$b/src"/misc/freetype/imgui_freetype.h "$prefix/include/imgui/"
  local objs=() f running=0
  for f in imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp imgui_demo.cpp \
           misc/cpp/imgui_stdlib.cpp misc/freetype/imgui_freetype.cpp; do
    # at most $jobs at once; a failed compile ends the recipe
    if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
    local o=$b/$(basename "$f" .cpp).o
    $triple-g++-posix -O2 -I"$b/src" -I"$prefix/include/stb" -I"$prefix/include/freetype2" \
      -I"$prefix/include" -c "$b/src/$f" -o "$o" &
    running=$((running + 1))
    objs+=("$o")
  done
  while [ "$running" -gt 0 ]; do wait -n; running=$((running - 1)); done
  rm -f "$prefix/lib/libimgui.a"; $triple-ar rcs "$prefix/lib/libimgui.a" "${objs[@]}"
}

# --- what the build uses of each package --------------------------------------
# (files under the prefix; pc:<module> for a pkg-config module it asks for)
declare -A needs=(
  [ffmpeg]="include/libavformat/avformat.h include/libavcodec/avcodec.h include/libavutil/log.h
            include/libswresample/swresample.h lib/libavformat.a lib/libavcodec.a lib/libavutil.a
            lib/libswresample.a pc:libavformat pc:libavcodec pc:libavutil pc:libswresample"
  [flac]="include/FLAC/metadata.h include/FLAC/stream_encoder.h include/FLAC/stream_decoder.h
          lib/libFLAC.a pc:flac"
  [curl]="include/curl/curl.h lib/libcurl.a pc:libcurl"
  [freetype]="include/freetype2/ft2build.h include/freetype2/freetype/config/ftheader.h lib/libfreetype.a"
  [libpng]="include/png.h include/pngconf.h include/pnglibconf.h lib/libpng.a"
  [jpeg]="include/jpeglib.h include/jconfig.h include/jmorecfg.h include/jerror.h lib/libjpeg.a"
  [webp]="include/webp/decode.h include/webp/types.h lib/libwebp.a"
  [kissfft]="include/kissfft/kiss_fft.h include/kissfft/kiss_fftr.h lib/libkissfft-float.a pc:kissfft-float"
  [gtest]="include/gtest/gtest.h include/gtest/gtest-spi.h include/gmock/gmock.h lib/libgtest.a
           lib/libgtest_main.a lib/libgmock.a lib/cmake/GTest/GTestConfig.cmake"
  [openssl]="test-openssl/include/openssl/ssl.h test-openssl/include/openssl/x509v3.h
             test-openssl/lib/libssl.a test-openssl/lib/libcrypto.a"
  [ebur128]="include/ebur128.h lib/libebur128.a"
  [json]="include/nlohmann/json.hpp share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake"
  [fmt]="include/fmt/format.h include/fmt/core.h lib/cmake/fmt/fmt-config.cmake"
  [stb]="include/stb/stb_image.h include/stb/stb_rect_pack.h include/stb/stb_truetype.h lib/libstb.a"
  [imgui]="include/imgui/imgui.h include/imgui/imgui_internal.h include/imgui/imgui_freetype.h
           include/imgui/imgui_stdlib.h lib/libimgui.a"
)

ensure_deb_src
rm -f "$prefix"/logs/summary.*
rows=(
  "ffmpeg   ffmpeg         libavcodec-dev       b_ffmpeg"
  "flac     flac           libflac-dev          b_flac"
  "curl     curl           libcurl4-openssl-dev b_curl"
  "freetype freetype       libfreetype-dev      b_freetype"
  "libpng   libpng1.6      libpng-dev           b_png"
  "jpeg     libjpeg-turbo  libjpeg62-turbo-dev  b_jpeg"
  "webp     libwebp        libwebp-dev          b_webp"
  "kissfft  kissfft        libkissfft-dev       b_kissfft"
  "gtest    googletest     libgtest-dev         b_gtest"
  "openssl  openssl        libssl-dev           b_openssl"
  "ebur128  libebur128     libebur128-dev       b_ebur128"
  "json     nlohmann-json3 nlohmann-json3-dev   b_json"
  "fmt      fmtlib         libfmt-dev           b_fmt"
  "stb      libstb         libstb-dev           b_stb"
  "imgui    imgui          libimgui-dev         b_imgui"
)
build_row() { local r; read -ra r <<<"$1"; build "${r[@]}"; }
todo=(); others=(); ffmpeg_row=""
for row in "${rows[@]}"; do
  read -ra r <<<"$row"
  cached "${r[@]}" || todo+=("$row")
done
for row in "${todo[@]}"; do
  if [ "${row%% *}" = ffmpeg ]; then ffmpeg_row=$row; else others+=("$row"); fi
done
if [ -n "$ffmpeg_row" ] && [ ${#others[@]} -gt 0 ] && [ "$jobs" -ge 2 ]; then
  build_beside "$ffmpeg_row" "${others[@]}"  # FFmpeg is the long one
else
  for row in "${todo[@]}"; do build_row "$row"; done
fi

echo "win-deps: $prefix (zlib from Debian's libz-mingw-w64-dev)"
cat "$prefix"/logs/summary.*
echo "win-deps: done in $(( $(date +%s) - started ))s"
