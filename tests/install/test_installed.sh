#!/bin/sh
# Installs the build into a fresh prefix, moves the prefix elsewhere (an installed tree must not
# depend on where it was installed, nor on the build folder) and runs the installed analyzer-host
# on the example capture: it must start, find its host library and the Edgetally module, and
# write the example's CSV; its manual page must be installed. Then builds the analyzer of tests/install/outside against the moved
# prefix alone, as a module written elsewhere is built (find_package(Analyzer CONFIG)), and runs
# it in the installed analyzer-host on the same capture.
#   test_installed.sh CMAKE BUILD_DIR CONFIG EXAMPLES_DIR OUTSIDE_DIR CXX_COMPILER
set -eu
cmake=$1 build=$2 config=$3 examples=$4 outside=$5 cxx=$6
work=$(mktemp -d "${TMPDIR:-/tmp}/edgetally-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "test_installed: $1" >&2
  exit 1
}

"$cmake" --install "$build" --config "$config" --prefix "$work/prefix" >"$work/install.log" ||
  { cat "$work/install.log"; exit 1; }
mv "$work/prefix" "$work/moved"
prefix=$work/moved
host="env -u LD_LIBRARY_PATH $prefix/bin/analyzer-host"
$host "$examples/clock_reset.vcd" \
  --set "Count pulses on=clk" --set "Reset=rst" --set "Reset on=High" --export "$work/out.csv"
cmp "$work/out.csv" "$examples/clock_reset.csv"

# The SDK: the plug-in headers, and nothing of the host side.
[ -f "$prefix/include/Analyzer.h" ] || fail "no include/Analyzer.h in the installed tree"
[ -f "$prefix/lib/cmake/Analyzer/AnalyzerConfig.cmake" ] || fail "no package in lib/cmake/Analyzer"
for private in "$prefix/include/host" "$prefix/include/HostAccess.h" "$prefix/include/CaptureData.h"; do
  [ ! -e "$private" ] || fail "the host side is installed: $private"
done

# A module built outside the tree, against the moved prefix only.
"$cmake" -S "$outside" -B "$work/outside" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" >"$work/outside.log" 2>&1 &&
  "$cmake" --build "$work/outside" >>"$work/outside.log" 2>&1 ||
  { cat "$work/outside.log"; fail "the outside module does not build against the package"; }
module=$work/outside/libPulseWidthAnalyzer.so
[ -f "$module" ] || fail "no $module"
# analyzer_add_module hides what is not marked for export, as in our own module: the entry points
# and the analyzer class only.
extra=$(nm -D --defined-only --demangle "$module" |
  grep -v -E ' (CreateAnalyzer|DestroyAnalyzer|GetAnalyzerName|_init|_fini|__bss_start|_edata|_end)$' |
  grep -v -E ' ((typeinfo|typeinfo name|vtable) for )?PulseWidthAnalyzer(::|$)' || true)
[ -z "$extra" ] || fail "the outside module exports more than its entry points and class: $extra"

# clk's pulses in the example: high for 5 us from 5 us on, every 10 us, at 1 MHz.
$host "$examples/clock_reset.vcd" --module "$module" --set "Input=clk" --quiet \
  --frames "$work/frames.txt" --export "$work/widths.csv"
[ "$(head -n 3 "$work/frames.txt")" = "$(printf 'start\tend\ttext\n5\t10\t5\n15\t20\t5')" ] ||
  { cat "$work/frames.txt"; fail "the outside module's frames are wrong"; }
[ "$(head -n 3 "$work/widths.csv")" = "$(printf 'Start [s],Width [samples]\n0.000005,5\n0.000015,5')" ] ||
  { cat "$work/widths.csv"; fail "the outside module's export is wrong"; }
# One frame per pulse, and the export one line per frame.
[ "$(($(wc -l <"$work/frames.txt")))" = "$(($(wc -l <"$work/widths.csv")))" ] ||
  fail "frames and export disagree"

# The manual page, where man finds it under the prefix.
[ -s "$prefix/share/man/man1/analyzer-host.1" ] || fail "no share/man/man1/analyzer-host.1 installed"
