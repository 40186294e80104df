#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 60).
#
#   fuzz/run.sh [SECONDS]
#
# First every input under fuzz/regressions/<target>/ and fuzz/corpus/<target>/ is run once,
# strictly; the inputs under fuzz/regressions/<target>/open/ show faults that are reported and not
# yet mended, and are listed as still open or as mended. Then each target fuzzes for SECONDS,
# starting from its checked-in corpus (new inputs go to a scratch folder in the build, never into
# the repository), letting the open faults pass so that it gets on to others. Exits non-zero if any input crashes,
# hangs, leaks or runs out of memory; the input that did is kept under the build's artifacts/
# folder and named in the output. EDGETALLY_FUZZ_BUILD chooses the build folder (default
# build-fuzz), CXX the compiler (default clang++-14).
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${EDGETALLY_FUZZ_BUILD:-$root/build-fuzz}"
cxx="${CXX:-clang++-14}"
targets=(archive_settings_fuzzer vcd_reader_fuzzer vcd_model_fuzzer session_archive_fuzzer)

if ! grep -q 'add_subdirectory(fuzz)' "$root/CMakeLists.txt"; then
  echo "fuzz/run.sh: the top-level CMakeLists.txt does not add fuzz/ (EDGETALLY_FUZZ)" >&2
  exit 2
fi

# The host library, the module and the readers get coverage instrumentation and the sanitizers
# as well, so that libFuzzer sees into them and their faults are caught where they happen.
mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
  -DEDGETALLY_SANITIZE=address,undefined \
  -DEDGETALLY_FUZZ=ON \
  -DEDGETALLY_TESTS=OFF \
  -DEDGETALLY_BENCH=OFF \
  -DEDGETALLY_APP=OFF >"$build/configure.log" 2>&1 || {
  cat "$build/configure.log" >&2
  exit 1
}
cmake --build "$build" --target "${targets[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

status=0
for target in "${targets[@]}"; do
  binary="$build/bin/$target"
  artifacts="$build/artifacts/$target"
  scratch="$build/corpus/$target"
  mkdir -p "$artifacts" "$scratch"
  flags=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 -max_len=8192
         "-artifact_prefix=$artifacts/")
  [ -f "$root/fuzz/$target.dict" ] && flags+=("-dict=$root/fuzz/$target.dict")

  echo "=== $target: regressions and seeds"
  mapfile -t inputs < <(find "$root/fuzz/regressions/$target" "$root/fuzz/corpus/$target" \
                             -maxdepth 1 -type f ! -name '*.md' 2>/dev/null | sort)
  if [ "${#inputs[@]}" -gt 0 ] && ! EDGETALLY_FUZZ_STRICT=1 "$binary" "${flags[@]}" -runs=1 \
       "${inputs[@]}" >"$build/$target.replay.log" 2>&1; then
    tail -n 40 "$build/$target.replay.log"
    echo "=== $target: FAILED on a checked-in input (log: $build/$target.replay.log)"
    status=1
    continue
  fi
  echo "${#inputs[@]} inputs passed"

  # Faults reported and not yet mended: each input must still show its fault. One that passes
  # has been mended; say so, so that it moves up to regressions/ and its tolerance goes.
  mapfile -t open < <(find "$root/fuzz/regressions/$target/open" -type f ! -name '*.md' \
                           2>/dev/null | sort)
  for input in "${open[@]}"; do
    if EDGETALLY_FUZZ_STRICT=1 "$binary" "${flags[@]}" -runs=1 "$input" >/dev/null 2>&1; then
      echo "mended: ${input#"$root/"} passes now; move it to fuzz/regressions/$target/," \
           "drop its entry from the open faults of the check and enable its test"
    else
      echo "still open: ${input#"$root/"}"
    fi
  done

  echo "=== $target: fuzzing for ${seconds}s"
  if "$binary" "${flags[@]}" -max_total_time="$seconds" -print_final_stats=1 \
       "$scratch" "$root/fuzz/corpus/$target" >"$build/$target.fuzz.log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|peak_rss_mb|new_units_added)' \
      "$build/$target.fuzz.log" || true
    echo "=== $target: passed"
  else
    tail -n 60 "$build/$target.fuzz.log"
    echo "=== $target: FAILED; the input is in $artifacts (log: $build/$target.fuzz.log)"
    status=1
  fi
done
exit "$status"
