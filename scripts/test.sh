#!/usr/bin/env bash
# Builds everything and runs the whole test suite, installing first what a fresh machine lacks.
# Under CI (CI=true) warnings are errors and the benchmarks are built too.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
if [ "${CI:-}" = "true" ]; then
  cmake --workflow --preset ci-test
else
  cmake --workflow --preset test
fi
