#!/bin/sh
# Installs the build into a fresh prefix, moves the prefix elsewhere (an installed tree must not
# depend on where it was installed, nor on the build folder) and runs the installed analyzer-host
# on the example capture: it must start, find its host library and the Edgetally module, and
# write the example's CSV; its manual page must be installed.
#   test_installed.sh CMAKE BUILD_DIR CONFIG EXAMPLES_DIR
set -eu
cmake=$1 build=$2 config=$3 examples=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/edgetally-install.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$cmake" --install "$build" --config "$config" --prefix "$work/prefix" >"$work/install.log" ||
  { cat "$work/install.log"; exit 1; }
mv "$work/prefix" "$work/moved"
env -u LD_LIBRARY_PATH "$work/moved/bin/analyzer-host" "$examples/clock_reset.vcd" \
  --set "Count pulses on=clk" --set "Reset=rst" --set "Reset on=High" --export "$work/out.csv"
cmp "$work/out.csv" "$examples/clock_reset.csv"
# The manual page, where man finds it under the prefix.
[ -s "$work/moved/share/man/man1/analyzer-host.1" ] || { echo "no share/man/man1/analyzer-host.1 installed"; exit 1; }
