#!/usr/bin/env bash
# scripts/install-deps.sh's GUI toolkit prefix with stand-ins for the package
# tools (every package counts as installed; "apt-get source" unpacks a small
# stand-in source whose Makefile makes an empty library): a prefix that lacks
# any part of the toolkit (its headers, or the 32-bit characters in
# imconfig.h) is built again, whole, and a whole one is left alone; a
# relative prefix lies in the folder the script runs in. Then its fetch of
# the transcriber's weights with a stand-in npm: an archive is kept only when
# it matches the published integrity, and a cached one that does not is
# fetched again; npm's own reason for a failed fetch, or a missing npm that
# cannot be installed, is told with the ways round; a package named in
# QUELVOR_LURRA_PACKAGE is checked and used with no npm, a wrong one refused.
# Last, a Debian package that cannot be installed is named after apt-get's
# reason.
#     bash tests/scripts/install-deps-prefix.sh        (ctest runs it on Linux)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

mkdir -p "$out/bin"
cat >"$out/bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
case "$*" in
  *'${source:Version}'*) echo "1:1.0+ds-1" ;;
  *" ${MISSING:-none}") echo "unknown ok not-installed" ;;
  *) echo "install ok installed" ;;
esac
EOF
cat >"$out/bin/dpkg-buildflags" <<'EOF'
#!/usr/bin/env bash
echo ""
EOF
cat >"$out/bin/apt-cache" <<'EOF'
#!/usr/bin/env bash
echo "Version: 1.0+ds-1"
EOF
# "apt-get source" counts the builds in $BUILDS; "apt-get install" fails, as
# on a machine that cannot reach Debian's mirrors.
cat >"$out/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
[ "$1" != update ] || exit 0
[ "$1" != install ] || { echo "E: Unable to locate package ${*: -1}" >&2; exit 100; }
[ "$1" = source ] || { echo "apt-get $* was not expected" >&2; exit 1; }
echo x >>"$BUILDS"
src=imgui-1.0
mkdir -p "$src/misc/cpp" "$src/misc/freetype"
echo "// the toolkit's configuration" >"$src/imconfig.h"
echo "// the toolkit" >"$src/imgui.h"
touch "$src/misc/cpp/imgui_stdlib.h" "$src/misc/freetype/imgui_freetype.h"
printf '%s\n' '    // Filter private Unicode range. One platform sends arrow keys as such.' \
  '    if (c >= 0xE000 && c <= 0xF8FF)' '        return false;' >"$src/imgui_widgets.cpp"
printf 'libimgui.a:\n\ttouch libimgui.a\n' >"$src/Makefile"
EOF
cat >"$out/bin/sudo" <<'EOF'
#!/usr/bin/env bash
exec "$@"
EOF
# npm pack writes what $NPM_GIVES names as the package's archive, or fails as
# npm does with no registry in reach, and counts the fetches in $FETCHES.
mkdir -p "$out/npm"
cat >"$out/npm/npm" <<'EOF'
#!/usr/bin/env bash
[ "$1" = pack ] || { echo "npm $* was not expected" >&2; exit 1; }
echo x >>"$FETCHES"
if [ "$NPM_GIVES" = fail ]; then
  [[ " $* " != *" --silent "* ]] || exit 1  # as npm: not a word
  printf 'npm error %s\n' "code ENOTFOUND" "network request to the registry failed, reason: getaddrinfo ENOTFOUND" \
    "    at ClientRequest.<anonymous> (index.js:130:14)" "{" "  code: 'ENOTFOUND'" "}" \
    "A complete log of this run can be found in: /nowhere/debug-0.log" >&2
  exit 1
fi
cp "$NPM_GIVES" spotify-basic-pitch-1.0.1.tgz
EOF
chmod +x "$out/bin"/* "$out/npm/npm"
# The commands on PATH without npm, for a machine that lacks it.
mkdir -p "$out/no-npm"
IFS=: read -ra path_dirs <<<"$PATH"
for d in "${path_dirs[@]}"; do
  [ -d "$d" ] && find "$d" -maxdepth 1 ! -type d ! -name npm ! -name npx -exec ln -s -t "$out/no-npm" {} + 2>/dev/null || true
done
# The real archive, which the set-up fetched before the tests ran.
real=${QUELVOR_LURRA_CACHE:-/var/cache/quelvor-lurra}/spotify-basic-pitch-1.0.1.tgz
[ -f "$real" ] || { echo "FAILED: no weights archive at $real (run scripts/install-deps.sh first)"; exit 1; }
lurra=$out/lurra
mkdir -p "$lurra"
cp "$real" "$lurra/"

# run_script <folder to run in> <prefix as given>: the script's status; its
# output in $out/log. NPM_GIVES=absent leaves npm off PATH; LURRA_GIVEN is
# QUELVOR_LURRA_PACKAGE.
run_script() {
  local rc=0 path=$out/bin:$out/npm:$PATH
  [ "${NPM_GIVES:-}" != absent ] || path=$out/bin:$out/no-npm
  (cd "$1" && PATH=$path BUILDS="$out/builds" JOBS=2 QUELVOR_IMGUI_PREFIX=$2 \
    QUELVOR_LURRA_CACHE=$lurra QUELVOR_LURRA_PACKAGE=${LURRA_GIVEN:-} FETCHES="$out/fetches" NPM_GIVES=${NPM_GIVES:-$real} \
    bash "$repo/scripts/install-deps.sh") >"$out/log" 2>&1 || rc=$?
  echo "$rc"
}
builds() { [ -f "$out/builds" ] && wc -l <"$out/builds" || echo 0; }
fetches() { [ -f "$out/fetches" ] && wc -l <"$out/fetches" || echo 0; }
# whole <prefix>: what the toolkit's prefix lacks, or nothing.
whole() {
  [ -f "$1/lib/libimgui.a" ] || echo "no library"
  [ -f "$1/include/imgui/imgui.h" ] || echo "no imgui.h"
  grep -q '^#define IMGUI_USE_WCHAR32' "$1/include/imgui/imconfig.h" 2>/dev/null || echo "no 32-bit characters in imconfig.h"
  compgen -G "$1/stamps/imgui_*" >/dev/null || echo "no stamp"
}

failed=0
check() {  # check <what> <condition...>
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; cat "$out/log"; failed=1; fi
}

# A first run builds the toolkit whole.
prefix=$out/prefix
rm -f "$out/builds"
rc=$(run_script "$out" "$prefix")
check "a first run builds the toolkit (status $rc, $(builds) builds)" test "$rc" = 0 -a "$(builds)" = 1 -a -z "$(whole "$prefix")"

# A whole prefix is left alone.
rc=$(run_script "$out" "$prefix")
check "a whole toolkit is not built again (status $rc, $(builds) builds)" test "$rc" = 0 -a "$(builds)" = 1

# The library and the stamp without the headers, then headers whose
# characters are 16 bits: built again, whole.
rm -rf "$prefix/include"
rc=$(run_script "$out" "$prefix")
check "a toolkit without headers is built again (status $rc, $(builds) builds; $(whole "$prefix" | paste -sd, -))" \
  test "$rc" = 0 -a "$(builds)" = 2 -a -z "$(whole "$prefix")"
[ ! -f "$prefix/include/imgui/imconfig.h" ] || sed -i '/IMGUI_USE_WCHAR32/d' "$prefix/include/imgui/imconfig.h"
rc=$(run_script "$out" "$prefix")
check "a toolkit with 16-bit characters is built again (status $rc, $(builds) builds; $(whole "$prefix" | paste -sd, -))" \
  test "$rc" = 0 -a "$(builds)" = 3 -a -z "$(whole "$prefix")"

# A relative prefix is the working folder's, and the script says where.
mkdir -p "$out/here"
rc=$(run_script "$out/here" "relative/imgui")
check "a relative prefix is built in the folder the script runs in (status $rc)" \
  test "$rc" = 0 -a -z "$(whole "$out/here/relative/imgui")"
check "the script names the relative prefix as an absolute path" grep -q "into $out/here/relative/imgui in" "$out/log"
check "a cached weights archive is not fetched again ($(fetches) fetches)" test "$(fetches)" = 0

# The weights: an empty cache is filled; an archive that is not the
# published one is refused and nothing is kept; a cached one that was
# changed is fetched again.
archive=$lurra/spotify-basic-pitch-1.0.1.tgz
rm -f "$archive"
rc=$(run_script "$out" "$prefix")
check "an empty cache gets the archive (status $rc, $(fetches) fetches)" test "$rc" = 0 -a "$(fetches)" = 1 -a -f "$archive"
check "the kept archive is the published one" cmp -s "$archive" "$real"
head -c 1000 "$real" >"$out/other.tgz"
rm -f "$archive"
rc=$(NPM_GIVES=$out/other.tgz run_script "$out" "$prefix")
check "an archive that is not the published one is refused (status $rc)" test "$rc" = 1 -a ! -e "$archive"
check "the refusal says why" grep -q "does not match its published integrity" "$out/log"
check "nothing of the refused fetch is left" test -z "$(find "$lurra" -name 'fetch.*')"
cp "$out/other.tgz" "$archive"
rc=$(run_script "$out" "$prefix")
check "a changed cached archive is fetched again (status $rc, $(fetches) fetches)" \
  test "$rc" = 0 -a "$(fetches)" = 3
check "and replaced by the published one" cmp -s "$archive" "$real"

# Each from an empty cache: npm (what it gives, or fail, or absent and not
# installable), QUELVOR_LURRA_PACKAGE (relative ones from $out), the status,
# the fetches npm made, whether the published archive is then in the cache,
# and what the output says (|-separated; none of npm's stack or record).
mkdir -p "$out/given"
cp "$real" "$out/given/basic-pitch.tgz"
while IFS=';' read -r what npm given want_rc want_fetches want_kept says; do
  rm -f "$archive" "$out/fetches"
  rc=$(NPM_GIVES=$npm LURRA_GIVEN=$given run_script "$out" "$prefix")
  kept=no; ! cmp -s "$archive" "$real" || kept=yes
  check "$what (status $rc, $(fetches) fetches, kept $kept)" \
    test "$rc" = "$want_rc" -a "$(fetches)" = "$want_fetches" -a "$kept" = "$want_kept"
  check "$what: nothing else is left in the cache" test -z "$(find "$lurra" -mindepth 1 ! -name .lock ! -path "$archive")"
  IFS='|' read -ra texts <<<"$says"
  for t in "${texts[@]}"; do check "$what: says '$t'" grep -qF -- "$t" "$out/log"; done
  check "$what: none of npm's stack, record or log" \
    test -z "$(grep -E '^ *at |code: |debug-0.log' "$out/log")"
done <<EOF
npm fails;fail;;1;1;no;'npm pack @spotify/basic-pitch@1.0.1' failed:|getaddrinfo ENOTFOUND|a network that reaches the npm registry|name its .tgz in QUELVOR_LURRA_PACKAGE
npm absent and not installable;absent;;1;0;no;Unable to locate package npm|npm is needed to fetch the transcriber's weights|name its .tgz in QUELVOR_LURRA_PACKAGE
a named package, relative, with no npm;absent;given/basic-pitch.tgz;0;0;yes;copied the transcriber's weights (@spotify/basic-pitch@1.0.1) from $out/given/basic-pitch.tgz
a named package that is not the published one;$real;$out/other.tgz;1;0;no;$out/other.tgz (QUELVOR_LURRA_PACKAGE) is not the published
a named file that does not exist;$real;$out/nothing.tgz;1;0;no;QUELVOR_LURRA_PACKAGE names no file: $out/nothing.tgz
EOF

# A Debian package that cannot be installed: apt-get's reason, then what for.
rc=$(MISSING=cmake run_script "$out" "$prefix")
check "a package that cannot be installed stops the set-up (status $rc)" test "$rc" = 1
check "with apt-get's reason" grep -qF "Unable to locate package" "$out/log"
check "and which packages" grep -qF "Debian's packages the build needs could not be installed (apt-get's reason above): cmake" "$out/log"
exit "$failed"
