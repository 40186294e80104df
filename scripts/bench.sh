#!/usr/bin/env bash
# Builds the `bench` preset, runs the benchmarks and prints one table: the worker, the VCD reader,
# the export, analyzer-host end to end and on a sigrok session, a simulator's dump of 3000 signals
# (a run on its clock, and --show of every channel), a header of 200k declarations, the viewer's
# answers, the --frames table, memory per counted edge from every kind of source, growth to a
# billion edges and a capture from the demo device until Ctrl-C, each as a ratio against a
# baseline measured in the same run on the same data, with its target.
#
#   scripts/bench.sh                 full size: 10 million clock edges for the worker, reader,
#                                    export and --frames rows; analyzer-host on 1, 10 and 100
#                                    million; memory at 10 and 100 million, growth to a billion
#                                    (the viewer's answers too), the demo device for 60 s
#   scripts/bench.sh --tiny          the same at tiny sizes, in seconds (keeps it building and
#                                    running; the targets are not judged)
#   options: --build-dir DIR         build there instead of build-bench
#            --json FILE             keep Google Benchmark's JSON results
#            --keep                  keep the generated captures and exports (the folder is named)
#            --repetitions N         run every benchmark N times and report the medians (for a
#                                    machine that other work shares)
#
# The captures are generated into a temporary folder (a few GB at full size) that is removed at
# the end. When disk space or memory is short the largest sizes are left out, with a note.
# Exit status: 0 when every benchmark ran (whether or not it met its target), 1 when one failed.
set -euo pipefail
cd "$(dirname "$0")/.."

tiny=0
keep=0
build=build-bench
json=""
repetitions=1
while [ $# -gt 0 ]; do
  case "$1" in
    --tiny) tiny=1 ;;
    --keep) keep=1 ;;
    --build-dir) build="$2"; shift ;;
    --json) json="$2"; shift ;;
    --repetitions) repetitions="$2"; shift ;;
    *) echo "bench.sh: unknown option $1 (see the top of scripts/bench.sh)" >&2; exit 2 ;;
  esac
  shift
done

if [ "$tiny" = 1 ]; then
  edges=20000
  host_edges=(1000 10000 100000)
  wide_bytes=2000000
  header_signals=2000
  memory_edges=(10000 100000)
  base_edges=1000
  scaling=(10000 100000 1000000)
  continuous_seconds=2
else
  edges=10000000
  host_edges=(1000000 10000000 100000000)
  wide_bytes=120000000
  header_signals=200000
  memory_edges=(10000000 100000000)
  base_edges=10000
  scaling=(10000000 100000000 1000000000)
  continuous_seconds=60
fi

echo "bench.sh: building the bench preset in $build" >&2
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target edgetally-bench edgetally-memory-bench >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/edgetally-bench.XXXXXX")"
if [ "$keep" = 1 ]; then
  echo "bench.sh: the data stays in $work" >&2
else
  trap 'rm -rf "$work"' EXIT
fi

# What the largest size needs: its capture (about 28 bytes per edge), its export and the bare
# copy of it (about 22 each) on disk, the smaller sizes' files beside them; in memory the capture
# and the frames (56 bytes per edge), the bare loop's copies of both and some room.
notes=()
fits() {  # fits SIZES...: true when the files of these sizes fit on disk and the largest in memory
  local total=0 largest=0 n
  for n in "$@"; do
    total=$((total + n))
    [ "$n" -gt "$largest" ] && largest=$n
  done
  local disk_need=$((total * 80 + (1 << 30)))
  local mem_need=$((largest * 80 + (1 << 30)))
  local disk_free mem_free
  disk_free=$(($(df -Pk "$work" | awk 'NR==2 {print $4}') * 1024))
  mem_free=$(($(awk '/^MemAvailable:/ {print $2}' /proc/meminfo) * 1024))
  [ "$disk_free" -ge "$disk_need" ] && [ "$mem_free" -ge "$mem_need" ]
}
while [ "${#host_edges[@]}" -gt 1 ] && ! fits "${host_edges[@]}" "$edges"; do
  dropped="${host_edges[-1]}"
  unset 'host_edges[-1]'
  notes+=(--note "analyzer-host was not run on $dropped edges: too little free disk space or memory (df -h $work, free -g)")
done
host_list="$(IFS=,; echo "${host_edges[*]}")"

# The largest scaling size goes through a pipe (no file) and the viewer's answers over it are
# measured in memory: each needs about 4 bytes an edge and room; the demo device's minute of
# capture about 6 GB. The memory rows' files (about 34 bytes an edge: VCD and raw binary) on disk.
largest="${scaling[-1]}"
mem_free=$(($(awk '/^MemAvailable:/ {print $2}' /proc/meminfo) * 1024))
if [ "$mem_free" -lt $((largest * 8 + (4 << 30))) ]; then
  unset 'scaling[-1]'
  notes+=(--note "the $largest-edge rows (growth to it, the viewer over it) were not run: $((mem_free >> 20)) MiB of memory free, $(((largest * 8 + (4 << 30)) >> 20)) needed (free -g)")
  viewer=()
else
  viewer=(--viewer-edges="$largest")
fi
disk_free=$(($(df -Pk "$work" | awk 'NR==2 {print $4}') * 1024))
while [ "${#memory_edges[@]}" -gt 1 ] &&
      [ "$disk_free" -lt $(( (${memory_edges[-1]} + ${host_edges[-1]}) * 80 + (1 << 30) )) ]; do
  notes+=(--note "memory per edge was not measured at ${memory_edges[-1]} edges: too little free disk space (df -h $work)")
  unset 'memory_edges[-1]'
done
memory_list="$(IFS=,; echo "${memory_edges[*]}")"
scaling_list="$(IFS=,; echo "${scaling[*]}")"

echo "bench.sh: running edgetally-bench (worker, reader and export at $edges edges; analyzer-host at $host_list)" >&2
repeat=()
if [ "$repetitions" -gt 1 ]; then
  repeat=(--benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true)
fi
status=0
"$build/bin/edgetally-bench" --workdir="$work" --edges="$edges" --host-edges="$host_list" \
  --wide-bytes="$wide_bytes" --header-signals="$header_signals" "${viewer[@]}" \
  "${repeat[@]}" --benchmark_out="$work/results.json" --benchmark_out_format=json >&2 || status=$?
[ -n "$json" ] && cp "$work/results.json" "$json"

# Rows 10 to 12: memory per counted edge, growth to a billion edges, the demo device until Ctrl-C.
echo "bench.sh: running edgetally-memory-bench (memory at $memory_list edges; growth over $scaling_list; the demo device for $continuous_seconds s)" >&2
"$build/bin/edgetally-memory-bench" --workdir="$work" --edges="$memory_list" \
  --base-edges="$base_edges" --scaling="$scaling_list" --continuous-seconds="$continuous_seconds" \
  "${repeat[@]}" --benchmark_out="$work/memory.json" --benchmark_out_format=json >&2 || status=$?

# Row 7, where analyzer-host is built with libsigrok: a session of 10M samples (tiny: 100k).
report_args=("$work/results.json" "$work/memory.json")
if cmake --build "$build" --target edgetally-sigrok-bench >/dev/null 2>&1; then
  samples=10000000
  [ "$tiny" = 1 ] && samples=100000
  echo "bench.sh: running edgetally-sigrok-bench (a sigrok session of $samples samples)" >&2
  "$build/bin/edgetally-sigrok-bench" --workdir="$work" --samples="$samples" "${repeat[@]}" \
    --benchmark_out="$work/sigrok.json" --benchmark_out_format=json >&2 || status=$?
  report_args+=("$work/sigrok.json")
else
  notes+=(--note "row 7 (sigrok sessions) left out: analyzer-host is built without libsigrok or sigrok-cli is missing")
fi
[ "$tiny" = 1 ] && report_args+=(--tiny)
echo >&2
python3 bench/report.py "${report_args[@]}" "${notes[@]}" || status=1
exit "$status"
