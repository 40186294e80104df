#!/usr/bin/env bash
# Builds the 32-bit Windows target (Analyzer.dll, EdgetallyAnalyzer.dll and the test programs)
# with the MinGW-w64 cross compiler, runs its tests under Wine and installs what a user copies to
# a Windows host into build-mingw32/dist/bin: the two DLLs and the MinGW runtime DLLs they import.
#
#   scripts/windows-test.sh [ctest arguments...]      e.g. scripts/windows-test.sh -R WindowsRun
#
# Installs what it needs when it is missing (scripts/install-deps.sh --windows: the i686 cross
# compiler of the POSIX-thread variant, 32-bit Wine, the GoogleTest sources, CMake and Ninja),
# then configures, builds and tests with the mingw32 preset in build-mingw32/.
# Wine runs quietly with a prefix of its own in build-mingw32/wine, made at the first run. Prints
# one line per step; the log of a failed step, and any compiler warning, are shown. Under CI
# (CI=true) warnings are errors.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-mingw32
cd "$root"

step() { printf '%-10s %s\n' "$1" "$2"; }
fail() {
  echo "windows-test: $1 failed; its log ($2):" >&2
  tail -n 200 "$2" >&2
  exit 1
}

# --- What the build needs ---------------------------------------------------------------------
"$root/scripts/install-deps.sh" --windows

# --- Configure and build ----------------------------------------------------------------------
mkdir -p "$build"
# Under CI (CI=true) warnings are errors, as in the main build.
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
step configure "cmake --preset mingw32 -DEDGETALLY_WERROR=$werror"
cmake --preset mingw32 -DEDGETALLY_WERROR=$werror >"$build/configure.log" 2>&1 ||
  fail configure "$build/configure.log"

# Wine's first start makes its prefix; do it once, before anything runs in parallel.
export WINEDEBUG=-all WINEPREFIX=$build/wine WINEDLLOVERRIDES=mscoree,mshtml=
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step wine "creating the prefix $WINEPREFIX"
  { wineboot -i && wineserver -w; } >"$build/wine.log" 2>&1 || fail "wineboot" "$build/wine.log"
fi

step build "cmake --build --preset mingw32"
cmake --build --preset mingw32 >"$build/build.log" 2>&1 || fail build "$build/build.log"
grep -E ': warning: ' "$build/build.log" | sort -u || true

# --- Test ---------------------------------------------------------------------------------------
step test "ctest --preset mingw32 $*"
if ! ctest --preset mingw32 "$@" >"$build/test.log" 2>&1; then
  # The failed tests' output and the summary, without the lines of the tests that passed.
  echo "windows-test: tests failed; the full log is $build/test.log" >&2
  grep -v -E '^ *Start +[0-9]+: |Passed +[0-9.]+ sec$' "$build/test.log" >&2
  exit 1
fi
# The summary, and the tests that skipped themselves.
sed -n -e '/tests passed/p' -e '/tests did not run/,/^$/p' "$build/test.log"

# --- Install --------------------------------------------------------------------------------------
rm -rf "$build/dist"
step install "cmake --install build-mingw32 --component Runtime --prefix build-mingw32/dist"
cmake --install "$build" --component Runtime --prefix "$build/dist" >"$build/install.log" 2>&1 ||
  fail install "$build/install.log"
ls "$build/dist/bin"
