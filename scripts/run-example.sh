#!/usr/bin/env bash
# The main job: builds analyzer-host (installing first what building needs and the machine lacks),
# counts the rising edges of clk in the example capture, cleared while rst is high, and writes
# them as CSV to out/clock_reset.csv.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --build
cmake --preset default >/dev/null
cmake --build --preset default --target analyzer-host >/dev/null
mkdir -p out
build/bin/analyzer-host examples/clock_reset.vcd --set "Count pulses on=clk" --set "Reset=rst" \
  --set "Reset on=High" --export out/clock_reset.csv
echo "wrote out/clock_reset.csv:"
head -n 12 out/clock_reset.csv
echo "..."
