#!/usr/bin/env bash
# Builds everything and runs the whole test suite (installing what a fresh machine lacks first).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --workflow --preset test
