// Row 5 of the benchmarks: analyzer-host reading a sigrok session (.sr) through libsigrok, against
// sigrok-cli's counter decoder on the same file, and against analyzer-host reading the same
// samples as raw binary with its own reader (the overhead of libsigrok's session, its thread and
// the handoff to the capture, the path a live device takes). Each iteration runs the baseline and
// the real thing in turns. scripts/bench.sh runs it when libsigrok and sigrok-cli are installed.
//
//   edgetally-sigrok-bench --workdir=DIR [--samples=N] [benchmark flags]
//
// DIR receives the session (made by sigrok-cli from its demo device: 8 logic channels at 100 MHz,
// D0 rising every 8 samples) and its raw binary copy; the caller removes it.

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "MeasuredRun.h"

#ifndef EDGETALLY_BENCH_HOST
#define EDGETALLY_BENCH_HOST "analyzer-host"
#endif
#ifndef EDGETALLY_BENCH_MEASURE
#define EDGETALLY_BENCH_MEASURE "edgetally-measure"
#endif

namespace {

struct Config {
  std::string workdir;
  uint64_t samples = 10000000;
  std::string host = EDGETALLY_BENCH_HOST;
  std::string measure = EDGETALLY_BENCH_MEASURE;
};
Config config;

const char kRate[] = "100000000";

std::string DataPath(const std::string& name) {
  return config.workdir + "/" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

MeasuredRun::Result Run(const std::vector<std::string>& arguments, const std::string& log) {
  const MeasuredRun::Result result =
      MeasuredRun::Run(config.measure, arguments, log, DataPath("run.time"));
  if (result.exit_status != 0) {
    throw std::runtime_error(arguments[0] + " exited with " + std::to_string(result.exit_status) +
                             ": " + ReadFile(log).substr(0, 400));
  }
  return result;
}

// The session and its raw copy, made once.
const std::string& Session() {
  static const std::string path = [] {
    const std::string sr = DataPath("capture.sr");
    Run({"/usr/bin/env", "sigrok-cli", "-d", "demo", "--config", std::string("samplerate=") + kRate,
         "--samples", std::to_string(config.samples), "--channels", "D0,D1,D2,D3,D4,D5,D6,D7", "-o",
         sr},
        DataPath("make.log"));
    Run({"/usr/bin/env", "sigrok-cli", "-i", sr, "-O", "binary", "-o", DataPath("capture.bin")},
        DataPath("make.log"));
    return sr;
  }();
  return path;
}

std::vector<std::string> HostArguments(bool raw) {
  std::vector<std::string> arguments = {config.host};
  if (raw) {
    arguments.insert(arguments.end(),
                     {DataPath("capture.bin"), "--raw-channels", "8", "--sample-rate", kRate});
  } else {
    arguments.push_back(Session());
  }
  arguments.insert(arguments.end(), {"--set", "Count pulses on=D0", "--progress", "never"});
  return arguments;
}

uint64_t FramesReported(const std::string& log) {
  const std::string text = ReadFile(log);
  const size_t at = text.find("Edgetally: ");
  if (at == std::string::npos) throw std::runtime_error("analyzer-host did not report: " + text);
  return std::strtoull(text.c_str() + at + 11, nullptr, 10);
}

template <typename Body>
void Guarded(benchmark::State& state, Body body) {
  try {
    body(state);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

// analyzer-host on the session, and in turns the baseline: sigrok-cli's counter decoder on the
// same file (against), or analyzer-host on the raw copy (raw).
void SessionRun(benchmark::State& state, bool against_counter) {
  Guarded(state, [&](benchmark::State& s) {
    const std::string& session = Session();
    const std::vector<std::string> host = HostArguments(false);
    std::vector<std::string> baseline;
    if (against_counter) {
      baseline = {"/usr/bin/env", "sigrok-cli",
                  "-i",           session,
                  "-P",           "counter:data=D0:data_edge=rising",
                  "-A",           "counter=edge_count"};
    } else {
      baseline = HostArguments(true);
    }
    double baseline_seconds = 0;
    uint64_t peak = 0;
    for (auto _ : s) {
      baseline_seconds += Run(baseline, DataPath("baseline.log")).seconds;
      const MeasuredRun::Result result = Run(host, DataPath("host.log"));
      s.SetIterationTime(result.seconds);
      peak = std::max(peak, result.peak_rss);
    }
    const uint64_t frames = FramesReported(DataPath("host.log"));
    if (against_counter) {
      // The decoder's last line is its count of D0's rising edges, one per frame.
      const std::string out = ReadFile(DataPath("baseline.log"));
      const size_t at = out.rfind("counter-1: ");
      if (at == std::string::npos || std::strtoull(out.c_str() + at + 11, nullptr, 10) != frames)
        throw std::runtime_error("the counter decoder and analyzer-host disagree");
    } else if (FramesReported(DataPath("baseline.log")) != frames) {
      throw std::runtime_error("the raw and the session run disagree");
    }
    s.counters["samples"] = static_cast<double>(config.samples);
    s.counters["frames"] = static_cast<double>(frames);
    s.counters["peak_rss"] = static_cast<double>(peak);
    s.counters["bare_seconds"] =
        benchmark::Counter(baseline_seconds, benchmark::Counter::kAvgIterations);
  });
}

bool ParseFlags(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : argument.substr(equals + 1);
    if (name == "--workdir") {
      config.workdir = value;
    } else if (name == "--samples") {
      char* end = nullptr;
      errno = 0;
      config.samples = std::strtoull(value.c_str(), &end, 10);
      if (errno != 0 || *end != '\0' || config.samples == 0) {
        std::fprintf(stderr, "edgetally-sigrok-bench: --samples takes a positive number\n");
        return false;
      }
    } else {
      std::fprintf(stderr, "edgetally-sigrok-bench: unknown option %s\n", argument.c_str());
      return false;
    }
  }
  if (config.workdir.empty()) {
    std::fprintf(stderr, "edgetally-sigrok-bench: --workdir=DIR is required\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!ParseFlags(argc, argv)) return 2;
  const std::string size = "/" + std::to_string(config.samples);
  const int iterations = config.samples >= 10000000 ? 3 : 5;
  benchmark::RegisterBenchmark(("sigrok/against_counter" + size).c_str(),
                               [](benchmark::State& s) { SessionRun(s, true); })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(iterations);
  benchmark::RegisterBenchmark(("sigrok/against_raw" + size).c_str(),
                               [](benchmark::State& s) { SessionRun(s, false); })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(iterations);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
