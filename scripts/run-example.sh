#!/usr/bin/env bash
# Builds everything, then runs the main job on the example capture: count the rising edges of clk,
# cleared while rst is high, and write them as CSV to build/clock_reset.csv.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --workflow --preset default >/dev/null
build/bin/analyzer-host examples/clock_reset.vcd --set "Count pulses on=clk" --set "Reset=rst" \
  --set "Reset on=High" --export build/clock_reset.csv
echo "wrote build/clock_reset.csv:"
head -n 12 build/clock_reset.csv
echo "..."
