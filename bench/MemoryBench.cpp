// The memory benchmarks: what analyzer-host holds per counted edge, measured from outside as its
// peak resident set less the peak of the same run on a tiny capture (the program, its libraries and
// its buffers), from every kind of source; how its time and memory grow from 10^7 to 10^9 edges;
// and how its memory grows during a capture from the demo device that runs until Ctrl-C.
// scripts/bench.sh runs it and prints its rows in the one table.
//
//   edgetally-memory-bench --workdir=DIR [--edges=N,N] [--base-edges=N] [--scaling=N,N,N]
//                          [--continuous-seconds=S] [benchmark flags]
//
// Sources, all on the benchmarks' clock with a reset pulse every 1000 periods (ClockPattern),
// counting rising edges of clk, cleared while rst is high:
//   vcd    the pattern as a VCD file
//   raw    the pattern as raw binary, a byte a sample
//   sr     the raw binary made into a sigrok session by sigrok-cli (where libsigrok is built in)
//   demo   sigrok's demo device at 1 GHz, counting on D0, which rises every 8 samples (its own
//          pattern: a device plays none of ours)
//   pipe   the VCD written into a pipe by edgetally-vcdgen as analyzer-host reads it, so that
//          10^9 edges (a 26 GB dump) need no disk; the scaling rows
//
// DIR receives the captures and logs; the caller removes it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ClockPattern.h"
#include "MeasuredRun.h"

#ifndef EDGETALLY_BENCH_HOST
#define EDGETALLY_BENCH_HOST "analyzer-host"
#endif
#ifndef EDGETALLY_BENCH_MEASURE
#define EDGETALLY_BENCH_MEASURE "edgetally-measure"
#endif
#ifndef EDGETALLY_BENCH_VCDGEN
#define EDGETALLY_BENCH_VCDGEN "edgetally-vcdgen"
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Config {
  std::string workdir;
  std::vector<uint64_t> edges = {10000000, 100000000};
  std::vector<uint64_t> scaling = {10000000, 100000000, 1000000000};
  uint64_t base_edges = 10000;
  double continuous_seconds = 60;
  std::string host = EDGETALLY_BENCH_HOST;
  std::string measure = EDGETALLY_BENCH_MEASURE;
  std::string vcdgen = EDGETALLY_BENCH_VCDGEN;
};
Config config;

const char kRate[] = "1000000000";
// The demo device's logic pattern has D0 rise once in this many samples.
constexpr uint64_t kDemoSamplesPerEdge = 8;

std::string DataPath(const std::string& name) {
  return config.workdir + "/" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The frames and samples of analyzer-host's summary line in its log.
struct Summary {
  uint64_t frames = 0;
  uint64_t samples = 0;
};

Summary ReadSummary(const std::string& log) {
  const std::string text = ReadFile(log);
  const size_t at = text.rfind("Edgetally: ");
  if (at == std::string::npos)
    throw std::runtime_error("analyzer-host did not report: " + text.substr(0, 400));
  Summary summary;
  summary.frames = std::strtoull(text.c_str() + at + 11, nullptr, 10);
  const size_t samples = text.find(" samples analysed", at);
  if (samples != std::string::npos) {
    const size_t start = text.rfind(' ', samples - 1) + 1;
    summary.samples = std::strtoull(text.c_str() + start, nullptr, 10);
  }
  return summary;
}

// What the analyzer makes of the pattern: a frame per rising clock edge, and two more per reset
// pulse (the one its rise ends, and the one its fall ends).
uint64_t PatternFrames(uint64_t edges) {
  const ClockPattern pattern(edges);
  return pattern.Edges() + 2 * pattern.ResetPulses();
}

const std::vector<std::string> kPatternSettings = {"--set", "Reset on=High", "--progress", "never"};

// A source's capture of `edges` edges, made on first use, and the arguments that read it.
std::vector<std::string> Arguments(const std::string& source, uint64_t edges) {
  static std::map<std::pair<std::string, uint64_t>, std::string> files;
  const auto made = [&](const std::string& name, auto make) {
    const auto key = std::make_pair(name, edges);
    auto found = files.find(key);
    if (found == files.end()) {
      const std::string path = DataPath("memory-" + std::to_string(edges) + "." + name);
      make(path);
      found = files.emplace(key, path).first;
    }
    return found->second;
  };
  std::vector<std::string> arguments = {config.host};
  const auto add = [&](std::initializer_list<std::string> more) {
    arguments.insert(arguments.end(), more);
  };
  if (source == "vcd" || source == "pipe") {
    if (source == "vcd") {
      add({made("vcd", [&](const std::string& path) { ClockPattern(edges).WriteVcd(path); })});
    } else {
      add({"-"});
    }
    add({"--set", "Count pulses on=clk", "--set", "Reset=rst"});
  } else if (source == "raw") {
    add({made("bin", [&](const std::string& path) { ClockPattern(edges).WriteRaw(path); }),
         "--raw-channels", "2", "--sample-rate", kRate, "--set", "Count pulses on=D0", "--set",
         "Reset=D1"});
  } else if (source == "sr") {
    const std::string raw =
        made("bin", [&](const std::string& path) { ClockPattern(edges).WriteRaw(path); });
    const std::string session = made("sr", [&](const std::string& path) {
      const MeasuredRun::Result made_by = MeasuredRun::Run(
          config.measure,
          {"/usr/bin/env", "sigrok-cli", "-I",
           std::string("binary:numchannels=2:samplerate=") + kRate, "-i", raw, "-o", path},
          DataPath("sigrok-cli.log"), DataPath("sigrok-cli.time"));
      if (made_by.exit_status != 0)
        throw std::runtime_error("sigrok-cli could not make " + path + ": " +
                                 ReadFile(DataPath("sigrok-cli.log")).substr(0, 400));
    });
    // sigrok's binary input names its channels 0, 1, ...
    add({session, "--set", "Count pulses on=0", "--set", "Reset=1"});
  } else if (source == "demo") {
    return {config.host,
            "--driver",
            "demo",
            "--config",
            std::string("samplerate=") + kRate,
            "--samples",
            std::to_string(edges * kDemoSamplesPerEdge),
            "--set",
            "Count pulses on=D0",
            "--progress",
            "never"};
  } else {
    throw std::runtime_error("no source " + source);
  }
  arguments.insert(arguments.end(), kPatternSettings.begin(), kPatternSettings.end());
  return arguments;
}

uint64_t ExpectedFrames(const std::string& source, uint64_t edges) {
  return source == "demo" ? edges : PatternFrames(edges);
}

// Starts edgetally-vcdgen writing the pattern into a pipe; returns its pid and the read end.
std::pair<pid_t, int> StartGenerator(uint64_t edges) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
  const std::string count = std::to_string(edges);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDERR_FILENO);
    ::execl(config.vcdgen.c_str(), config.vcdgen.c_str(), count.c_str(), "/dev/stdout",
            static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(ends[1]);
  return {pid, ends[0]};
}

// One measured run of analyzer-host on a source; throws unless it made the frames expected.
MeasuredRun::Result Measure(const std::string& source, uint64_t edges) {
  const std::vector<std::string> arguments = Arguments(source, edges);
  const std::string log = DataPath("memory.log");
  MeasuredRun::Result result;
  if (source == "pipe") {
    const std::pair<pid_t, int> generator = StartGenerator(edges);
    try {
      result = MeasuredRun::Run(config.measure, arguments, log, DataPath("memory.time"),
                                generator.second);
    } catch (...) {
      ::close(generator.second);
      ::kill(generator.first, SIGKILL);
      ::waitpid(generator.first, nullptr, 0);
      throw;
    }
    ::close(generator.second);
    int status = 0;
    ::waitpid(generator.first, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      throw std::runtime_error("edgetally-vcdgen failed");
  } else {
    result = MeasuredRun::Run(config.measure, arguments, log, DataPath("memory.time"));
  }
  if (result.exit_status != 0) {
    throw std::runtime_error("analyzer-host exited with " + std::to_string(result.exit_status) +
                             ": " + ReadFile(log).substr(0, 400));
  }
  const uint64_t frames = ReadSummary(log).frames;
  if (frames != ExpectedFrames(source, edges)) {
    throw std::runtime_error("analyzer-host made " + std::to_string(frames) + " frames of " +
                             source + " where " + std::to_string(ExpectedFrames(source, edges)) +
                             " were expected");
  }
  return result;
}

// The peak of a source's run on the tiny capture, measured once: the fixed part of every peak.
uint64_t BasePeak(const std::string& source) {
  static std::map<std::string, uint64_t> bases;
  auto found = bases.find(source);
  if (found == bases.end()) {
    // The smallest of three runs: the base is what a run cannot do without.
    uint64_t least = UINT64_MAX;
    for (int i = 0; i < 3; ++i)
      least = std::min(least, Measure(source, config.base_edges).peak_rss);
    found = bases.emplace(source, least).first;
  }
  return found->second;
}

template <typename Body>
void Guarded(benchmark::State& state, Body body) {
  try {
    body(state);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

// memory/<source>/<edges> and scaling/<edges> (the pipe): peak, time, and the peak less the base.
void PeakRun(benchmark::State& state, const std::string& source, uint64_t edges) {
  Guarded(state, [&](benchmark::State& s) {
    const uint64_t base = BasePeak(source);
    uint64_t peak = 0;
    std::vector<double> seconds;
    for (auto _ : s) {
      const MeasuredRun::Result result = Measure(source, edges);
      s.SetIterationTime(result.seconds);
      seconds.push_back(result.seconds);
      peak = std::max(peak, result.peak_rss);
    }
    // The middle run of several: one run a size lets one busy moment of the machine decide a
    // step of the scaling rows.
    std::sort(seconds.begin(), seconds.end());
    s.counters["median_seconds"] = seconds[seconds.size() / 2];
    s.counters["edges"] = static_cast<double>(edges);
    s.counters["peak_rss"] = static_cast<double>(peak);
    s.counters["base_rss"] = static_cast<double>(base);
  });
}

uint64_t ResidentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmRSS:") == 0)
      return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
  }
  return 0;
}

// continuous/<seconds>: the demo device at its top rate (1 GHz, which it cannot keep up with: it
// makes samples as fast as it can), captured until Ctrl-C after `seconds`. The resident set is
// read four times a second; its growth over the second half of the capture, when the program has
// long settled, against the edges counted per second.
void ContinuousRun(benchmark::State& state) {
  Guarded(state, [&](benchmark::State& s) {
    const std::vector<std::string> arguments = {config.host,
                                                "--driver",
                                                "demo",
                                                "--config",
                                                std::string("samplerate=") + kRate,
                                                "--set",
                                                "Count pulses on=D0",
                                                "--progress",
                                                "never"};
    const std::string log = DataPath("continuous.log");
    for (auto _ : s) {
      const Clock::time_point start = Clock::now();
      const pid_t pid = MeasuredRun::Start(arguments, log);
      std::vector<std::pair<double, uint64_t>> resident;  // seconds since the start, bytes
      const auto elapsed = [&] {
        return std::chrono::duration<double>(Clock::now() - start).count();
      };
      while (elapsed() < config.continuous_seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        resident.emplace_back(elapsed(), ResidentBytes(pid));
      }
      const double captured = elapsed();
      ::kill(pid, SIGINT);  // ends the capture; the analysis finishes what it holds
      int status = 0;
      struct rusage usage = {};
      while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
      }
      s.SetIterationTime(elapsed());
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("analyzer-host did not end well on Ctrl-C: " +
                                 ReadFile(log).substr(0, 400));
      const Summary summary = ReadSummary(log);
      // The second half of the readings.
      const auto& first = resident[resident.size() / 2];
      const auto& last = resident.back();
      const double growth = (static_cast<double>(last.second) - static_cast<double>(first.second)) /
                            (last.first - first.first);
      s.counters["captured_seconds"] = captured;
      s.counters["frames"] = static_cast<double>(summary.frames);
      s.counters["samples"] = static_cast<double>(summary.samples);
      s.counters["growth_per_second"] = growth;
      s.counters["edges_per_second"] = static_cast<double>(summary.frames) / captured;
      s.counters["peak_rss"] = static_cast<double>(usage.ru_maxrss) * 1024;
    }
  });
}

bool ParseList(const std::string& value, std::vector<uint64_t>& list) {
  list.clear();
  std::istringstream items(value);
  std::string item;
  while (std::getline(items, item, ',')) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(item.c_str(), &end, 10);
    if (item.empty() || errno != 0 || *end != '\0') return false;
    if (n != 0) list.push_back(n);  // 0: left out
  }
  return true;
}

bool ParseFlags(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : argument.substr(equals + 1);
    std::vector<uint64_t> list;
    if (name == "--workdir") {
      config.workdir = value;
    } else if (name == "--edges" || name == "--scaling") {
      if (!ParseList(value, name == "--edges" ? config.edges : config.scaling)) {
        std::fprintf(stderr, "edgetally-memory-bench: %s takes numbers, N,N,...\n", name.c_str());
        return false;
      }
    } else if (name == "--base-edges") {
      if (!ParseList(value, list) || list.size() != 1) {
        std::fprintf(stderr, "edgetally-memory-bench: --base-edges takes a positive number\n");
        return false;
      }
      config.base_edges = list[0];
    } else if (name == "--continuous-seconds") {
      config.continuous_seconds = std::strtod(value.c_str(), nullptr);
    } else {
      std::fprintf(stderr, "edgetally-memory-bench: unknown option %s\n", argument.c_str());
      return false;
    }
  }
  if (config.workdir.empty()) {
    std::fprintf(stderr, "edgetally-memory-bench: --workdir=DIR is required\n");
    return false;
  }
  return true;
}

void Register(const std::string& name, const std::string& source, uint64_t edges,
              int64_t runs = 1) {
  benchmark::RegisterBenchmark(
      name.c_str(), [source, edges](benchmark::State& state) { PeakRun(state, source, edges); })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(runs);
}

// Runs of the scaling rows' sizes below 10^9 edges (the billion takes minutes a run).
constexpr int64_t kScalingRuns = 3;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!ParseFlags(argc, argv)) return 2;
  std::vector<std::string> sources = {"vcd", "raw"};
#ifdef EDGETALLY_BENCH_SIGROK
  sources.insert(sources.end(), {"sr", "demo"});
#endif
  for (const std::string& source : sources) {
    for (const uint64_t edges : config.edges)
      Register("memory/" + source + "/" + std::to_string(edges), source, edges);
  }
  for (const uint64_t edges : config.scaling)
    Register("scaling/" + std::to_string(edges), "pipe", edges,
             edges < 1000000000 ? kScalingRuns : 1);
#ifdef EDGETALLY_BENCH_SIGROK
  if (config.continuous_seconds > 0) {
    benchmark::RegisterBenchmark("continuous/demo", ContinuousRun)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
#endif
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
