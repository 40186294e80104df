// The Edgetally benchmarks: the worker through the loaded module and the host library, the VCD
// reader, the export and analyzer-host end to end, each next to a baseline measured in the same
// run on the same data. scripts/bench.sh runs them and prints the table.
//
//   edgetally-bench --workdir=DIR [--edges=N] [--host-edges=N,N,...] [--viewer-edges=N]
//                   [--module=PATH] [--host=PATH] [benchmark flags]
//
// DIR receives the generated captures and exports; the caller removes it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "AnalyzerResults.h"
#include "BareLoops.h"
#include "CaptureBuilder.h"
#include "ClockPattern.h"
#include "CountingSink.h"
#include "FramesBench.h"
#include "MeasuredRun.h"
#include "ModuleSession.h"
#include "ParallelVcdFile.h"
#include "VcdReader.h"
#include "VcdTimeStep.h"
#include "ViewerBench.h"
#include "WideDump.h"
#include "host/AnalyzerModule.h"
#include "host/CaptureData.h"
#include "host/ResultsAccess.h"

#ifndef EDGETALLY_BENCH_MODULE
#define EDGETALLY_BENCH_MODULE "libEdgetallyAnalyzer.so"
#endif
#ifndef EDGETALLY_BENCH_HOST
#define EDGETALLY_BENCH_HOST "analyzer-host"
#endif
#ifndef EDGETALLY_BENCH_MEASURE
#define EDGETALLY_BENCH_MEASURE "edgetally-measure"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// analyzer-host reads its input in chunks of this size; the reader benchmarks do the same.
constexpr size_t kChunk = size_t{1} << 18;
const Channel kClock(1, 0);
const Channel kReset(1, 1);

struct Config {
  std::string workdir;
  uint64_t edges = 10000000;
  std::vector<uint64_t> host_edges = {1000000, 10000000, 100000000};
  uint64_t wide_bytes = 120000000;   // the dump of thousands of signals
  uint32_t header_signals = 200000;  // the header of many declarations
  uint64_t viewer_edges = 0;         // the viewer's answers at a size of their own too (0: none)
  std::string module = EDGETALLY_BENCH_MODULE;
  std::string host = EDGETALLY_BENCH_HOST;
  std::string measure = EDGETALLY_BENCH_MEASURE;
};
Config config;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The baseline of the reading rows: one thread's reads of kChunk and memchr for each line end.
double TimeBareScan(const std::string& path) {
  const Clock::time_point start = Clock::now();
  benchmark::DoNotOptimize(bare::ReadAndCountLines(path, kChunk).lines);
  return Seconds(start);
}

// A run timed against the bare scan in the same round, over several rounds. The shared machine's
// load comes and goes, and a program on many threads feels it more than one thread's scan: the
// median of the rounds' ratios is moved less by a busy round than a mean of a few rounds is.
class ScanRounds {
 public:
  void Add(double run_seconds, double scan_seconds) {
    ratios_.push_back(run_seconds / scan_seconds);
    scans_ += scan_seconds;
  }
  void SetCounters(benchmark::State& state) const {
    std::vector<double> sorted = ratios_;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    if (n == 0) return;
    state.counters["bare_seconds"] = scans_ / static_cast<double>(n);
    state.counters["scan_ratio"] =
        n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    state.counters["rounds"] = static_cast<double>(n);
  }

 private:
  std::vector<double> ratios_;
  double scans_ = 0;
};

// Rounds of the rows judged against the bare scan (4 from 10M edges on, 5).
constexpr int64_t kScanRounds = 7;

// Enough iterations that a size takes about as long as a few runs of the largest one.
int64_t IterationsFor(uint64_t edges) {
  const uint64_t n = 20000000 / std::max<uint64_t>(edges, 1);
  return static_cast<int64_t>(std::clamp<uint64_t>(n, 1, 10));
}

std::string SizeName(uint64_t edges) {
  return std::to_string(edges);
}

std::string DataPath(const std::string& name) {
  return config.workdir + "/" + name;
}

// The capture of `edges` clock edges as a value change dump, written on first use.
const std::string& VcdFile(uint64_t edges) {
  static std::map<uint64_t, std::string> files;
  auto found = files.find(edges);
  if (found != files.end()) return found->second;
  const std::string path = DataPath("capture-" + SizeName(edges) + ".vcd");
  ClockPattern(edges).WriteVcd(path);
  return files.emplace(edges, path).first->second;
}

uint64_t FileSize(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) throw std::runtime_error(path + ": cannot be opened");
  return static_cast<uint64_t>(file.tellg());
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error(path + ": cannot be opened");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

const host::AnalyzerModule& Module() {
  static host::AnalyzerModule module(config.module);
  return module;
}

// The pattern as a finished in-memory capture: clk on 1.0, rst on 1.1.
std::shared_ptr<host::CaptureData> MakeCapture(const ClockPattern& pattern) {
  auto capture = std::make_shared<host::CaptureData>();
  capture->AddChannel(kClock, kBitLow, "clk");
  capture->AddChannel(kReset, kBitLow, "rst");
  for (uint64_t sample : pattern.ClockTransitions())
    capture->AppendTransition(0, sample);
  for (uint64_t sample : pattern.ResetTransitions())
    capture->AppendTransition(1, sample);
  capture->Finish(pattern.Length());
  return capture;
}

// A reset pulse ends two frames of its own: the one its rising edge ends, and, since it is held
// over a rising and a falling clock edge, the one its falling edge ends.
uint64_t ExpectedFrames(const ClockPattern& pattern, bool with_reset) {
  return pattern.Edges() + (with_reset ? 2 * pattern.ResetPulses() : 0);
}

void CheckFrames(uint64_t made, uint64_t expected, const char* what) {
  if (made != expected) {
    throw std::runtime_error(std::string(what) + " made " + std::to_string(made) +
                             " frames where " + std::to_string(expected) + " were expected");
  }
}

// Runs body(state), turning exceptions into a skipped benchmark with the message.
template <typename Body>
void Guarded(benchmark::State& state, Body body) {
  try {
    body(state);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

// Touches `bytes` of fresh memory and gives it back, untimed, right before a timed section that
// needs that much. On this kind of virtual machine memory that lay free for a while costs several
// microseconds per page at its next first touch, while memory freed a moment ago costs far less;
// without this the cost of a section would depend on what ran before it.
void RecyclePages(uint64_t bytes) {
  const size_t size = static_cast<size_t>(bytes);
  std::unique_ptr<char[]> memory(new char[size]);
  for (size_t i = 0; i < size; i += 4096)
    memory[i] = 1;
  benchmark::DoNotOptimize(memory.get());
}

// What a run over `edges` clock edges stores: transitions, frames and some room.
uint64_t WorkingSet(uint64_t edges) {
  return 56 * edges + (uint64_t{16} << 20);
}

// Rows 1 to 3 time the baseline and the real thing in turns, in every iteration, on the same data:
// both then see the same state of the machine (page cache, dirty pages, fresh memory). The
// benchmark's time is the real thing's; the baseline's mean goes into the counter "bare_seconds".

// Row 1: the worker, and the bare loop that does its job.

double TimeBareFrameLoop(const std::vector<uint64_t>& clock, const std::vector<uint64_t>& reset,
                         bool with_reset, uint64_t expected) {
  RecyclePages(40 * expected + (uint64_t{16} << 20));
  std::vector<bare::FrameRecord> store;
  store.reserve(expected);
  const Clock::time_point start = Clock::now();
  const uint64_t frames =
      with_reset ? bare::ResetLoop(clock, reset, store) : bare::PlainLoop(clock, store);
  benchmark::DoNotOptimize(store.data());
  const double seconds = Seconds(start);
  CheckFrames(frames, expected, "the bare loop");
  return seconds;
}

void Worker(benchmark::State& state, uint64_t edges, bool with_reset) {
  Guarded(state, [&](benchmark::State& s) {
    const ClockPattern pattern(edges);
    const std::shared_ptr<const host::CaptureData> capture = MakeCapture(pattern);
    const std::vector<uint64_t> clock = pattern.ClockTransitions();
    const std::vector<uint64_t> reset = pattern.ResetTransitions();
    const uint64_t expected = ExpectedFrames(pattern, with_reset);
    double bare_seconds = 0;
    uint64_t frame_bytes = 0;
    for (auto _ : s) {
      bare_seconds += TimeBareFrameLoop(clock, reset, with_reset, expected);
      ModuleSession session(Module(), kClock, with_reset ? kReset : kUnassignedChannel);
      RecyclePages(40 * expected + (uint64_t{16} << 20));
      const Clock::time_point start = Clock::now();
      const uint64_t frames = session.Run(capture, ClockPattern::kSampleRateHz);
      s.SetIterationTime(Seconds(start));
      CheckFrames(frames, expected, "the worker");
      frame_bytes = host::FrameStorageBytes(session.Results());
    }
    s.SetItemsProcessed(static_cast<int64_t>(expected) * s.iterations());
    s.counters["edges"] = static_cast<double>(edges);
    s.counters["frames"] = static_cast<double>(expected);
    s.counters["bare_seconds"] = bare_seconds / static_cast<double>(s.iterations());
    s.counters["frame_bytes"] = static_cast<double>(frame_bytes) / static_cast<double>(expected);
    const uint64_t transitions = clock.size() + reset.size();
    s.counters["transition_bytes"] =
        static_cast<double>(capture->StoredBytes()) / static_cast<double>(transitions);
  });
}

// Row 2: the VCD reader, and a bare read and memchr pass over the same file.

// Feeds the file to a VcdReader in analyzer-host's chunks; returns the bytes read.
uint64_t ReadVcd(const std::string& path, CaptureSink& sink) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
  VcdReader reader(sink, VcdReader::Options{});
  std::vector<char> buffer(kChunk);
  uint64_t bytes = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      ::close(fd);
      throw std::runtime_error(path + ": " + std::strerror(errno));
    }
    if (n == 0) break;
    bytes += static_cast<uint64_t>(n);
    reader.Feed(buffer.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  reader.Finish();
  return bytes;
}

// The reader of a regular file on several threads (ParallelVcdFile), as analyzer-host reads a
// file: the header fed in analyzer-host's chunks up to the first sample, the body in chunks read
// apart; against the serial reader's rows above and the same bare read and memchr pass.
uint64_t ReadVcdParallel(const std::string& path, CaptureSink& sink) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
  VcdReader reader(sink, VcdReader::Options{});
  std::vector<char> buffer(kChunk);
  bool ended = false;
  while (!reader.Begun() && !ended) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      ::close(fd);
      throw std::runtime_error(path + ": " + std::strerror(errno));
    }
    ended = n == 0;
    if (!ended) reader.Feed(buffer.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  if (ended) {
    reader.Finish();
  } else {
    ParallelVcdFile file(path, reader.BytesFed(), reader);
    while (!file.Finished())
      file.Pump(1000);
  }
  return FileSize(path);
}

// The reader alone (into a sink that keeps nothing), or the reader filling the host's capture as
// analyzer-host does; serially, or a regular file's body on several threads.
void VcdReaderBench(benchmark::State& state, uint64_t edges, bool into_capture, bool parallel) {
  const auto read = parallel ? ReadVcdParallel : ReadVcd;
  const char* const what =
      parallel ? "the parallel reader (as transitions)" : "the reader (as transitions)";
  Guarded(state, [&](benchmark::State& s) {
    const std::string& path = VcdFile(edges);
    const ClockPattern pattern(edges);
    const uint64_t expected = 2 * pattern.Edges() + 2 * pattern.ResetPulses();
    uint64_t bytes = 0;
    double bare_seconds = 0;
    for (auto _ : s) {
      bare_seconds += TimeBareScan(path);
      if (into_capture) {
        auto capture = std::make_shared<host::CaptureData>();
        CaptureBuilder builder(capture, 1, {});
        RecyclePages(16 * edges + (uint64_t{16} << 20));
        const Clock::time_point start = Clock::now();
        bytes = read(path, builder);
        s.SetIterationTime(Seconds(start));
        CheckFrames(capture->TransitionCount(0) + capture->TransitionCount(1), expected, what);
      } else {
        CountingSink sink;
        const Clock::time_point start = Clock::now();
        bytes = read(path, sink);
        s.SetIterationTime(Seconds(start));
        benchmark::DoNotOptimize(sink.SampleSum());
        CheckFrames(sink.TransitionCount(), expected, what);
      }
    }
    s.SetBytesProcessed(static_cast<int64_t>(bytes) * s.iterations());
    s.counters["edges"] = static_cast<double>(edges);
    s.counters["file_bytes"] = static_cast<double>(bytes);
    s.counters["bare_seconds"] = bare_seconds / static_cast<double>(s.iterations());
  });
}

// Row 3: the export, and a bare loop writing the same bytes with one write per line.

std::string ExportPath(uint64_t edges) {
  return DataPath("export-" + SizeName(edges) + ".csv");
}

std::string BarePath(uint64_t edges) {
  return DataPath("bare-" + SizeName(edges) + ".csv");
}

void ExportBench(benchmark::State& state, uint64_t edges) {
  Guarded(state, [&](benchmark::State& s) {
    const ClockPattern pattern(edges);
    ModuleSession session(Module(), kClock, kUnassignedChannel);
    const uint64_t frames = session.Run(MakeCapture(pattern), ClockPattern::kSampleRateHz);
    const std::string path = ExportPath(edges);
    // The bytes of the bare loop are the export's own.
    host::RunExport(session.Results(), path, DisplayBase::Decimal, 0);
    const std::string text = ReadFile(path);
    double bare_seconds = 0;
    for (auto _ : s) {
      const Clock::time_point bare_start = Clock::now();
      bare::WriteLines(text, BarePath(edges));
      bare_seconds += Seconds(bare_start);
      const Clock::time_point start = Clock::now();
      host::RunExport(session.Results(), path, DisplayBase::Decimal, 0);
      s.SetIterationTime(Seconds(start));
    }
    std::remove(BarePath(edges).c_str());
    if (ReadFile(path) != text) throw std::runtime_error("the export changed between runs");
    const uint64_t lines = frames + 1;  // and the header
    s.SetItemsProcessed(static_cast<int64_t>(lines) * s.iterations());
    s.counters["edges"] = static_cast<double>(edges);
    s.counters["lines"] = static_cast<double>(lines);
    s.counters["bytes"] = static_cast<double>(text.size());
    s.counters["bare_seconds"] = bare_seconds / static_cast<double>(s.iterations());
  });
}

// The bare write alone, for row 4's sizes: the text of analyzer-host's export.
void BareWrite(benchmark::State& state, uint64_t edges) {
  Guarded(state, [&](benchmark::State& s) {
    const std::string text = ReadFile(ExportPath(edges));
    uint64_t lines = 0;
    for (auto _ : s) {
      const Clock::time_point start = Clock::now();
      lines = bare::WriteLines(text, BarePath(edges));
      s.SetIterationTime(Seconds(start));
    }
    std::remove(BarePath(edges).c_str());
    s.SetItemsProcessed(static_cast<int64_t>(lines) * s.iterations());
    s.counters["edges"] = static_cast<double>(edges);
    s.counters["bytes"] = static_cast<double>(text.size());
  });
}

// analyzer-host's standard error must end in a summary of `frames` frames.
void CheckSummary(const std::string& log, uint64_t frames) {
  const std::string expected = ": " + std::to_string(frames) + " frames";
  if (log.find(expected) == std::string::npos)
    throw std::runtime_error("analyzer-host did not report" + expected + ": " + log);
}

// Row 4: analyzer-host as a user runs it, timed and measured from outside, and the bare scan of
// the same file timed in turns with it (the pace of one thread finding the file's line ends).

void HostRun(benchmark::State& state, uint64_t edges, bool with_export) {
  Guarded(state, [&](benchmark::State& s) {
    const std::string& capture = VcdFile(edges);
    std::vector<std::string> arguments = {config.host,           capture,      "--set",
                                          "Count pulses on=clk", "--progress", "never"};
    if (with_export) {
      arguments.push_back("--export");
      arguments.push_back(ExportPath(edges));
    }
    const std::string log = DataPath("host.log");
    uint64_t peak = 0;
    ScanRounds rounds;
    for (auto _ : s) {
      const double scan = TimeBareScan(capture);
      RecyclePages(WorkingSet(edges));
      const MeasuredRun::Result result =
          MeasuredRun::Run(config.measure, arguments, log, DataPath("host.time"));
      s.SetIterationTime(result.seconds);
      rounds.Add(result.seconds, scan);
      if (result.exit_status != 0) {
        throw std::runtime_error("analyzer-host exited with " + std::to_string(result.exit_status) +
                                 ": " + ReadFile(log));
      }
      peak = std::max(peak, result.peak_rss);
    }
    CheckSummary(ReadFile(log), edges);
    s.SetItemsProcessed(static_cast<int64_t>(edges) * s.iterations());
    s.counters["edges"] = static_cast<double>(edges);
    s.counters["peak_rss"] = static_cast<double>(peak);
    s.counters["file_bytes"] = static_cast<double>(FileSize(capture));
    rounds.SetCounters(s);
  });
}

// Rows 5 and 6: real dumps. Their files, written on first use.

const std::string& WideFile() {
  static const std::string path = [] {
    const std::string file = DataPath("wide.vcd");
    WideDump(WideDump::StepsForBytes(config.wide_bytes)).Write(file);
    return file;
  }();
  return path;
}

const std::string& HeaderFile() {
  static const std::string path = [] {
    const std::string file = DataPath("header.vcd");
    WideDump::WriteHeaderOnly(file, config.header_signals);
    return file;
  }();
  return path;
}

// Row 5: analyzer-host on the dump of 3000 signals, counting on its clock alone, against the bare
// scan of the same file timed in turns with it; and the look at its timestamps that chooses the
// rate, against the same scan.
void WideHostRun(benchmark::State& state) {
  Guarded(state, [&](benchmark::State& s) {
    const std::string& capture = WideFile();
    const WideDump dump(WideDump::StepsForBytes(config.wide_bytes));
    const std::vector<std::string> arguments = {config.host,           capture,      "--set",
                                                "Count pulses on=clk", "--progress", "never"};
    const std::string log = DataPath("wide.log");
    ScanRounds rounds;
    for (auto _ : s) {
      const double scan = TimeBareScan(capture);
      const MeasuredRun::Result result =
          MeasuredRun::Run(config.measure, arguments, log, DataPath("wide.time"));
      s.SetIterationTime(result.seconds);
      rounds.Add(result.seconds, scan);
      if (result.exit_status != 0) {
        throw std::runtime_error("analyzer-host exited with " + std::to_string(result.exit_status) +
                                 ": " + ReadFile(log));
      }
    }
    CheckSummary(ReadFile(log), dump.RisingEdges());
    s.SetBytesProcessed(static_cast<int64_t>(FileSize(capture)) * s.iterations());
    s.counters["file_bytes"] = static_cast<double>(FileSize(capture));
    rounds.SetCounters(s);
  });
}

// Row 5: --show on the same dump, every channel's transitions from one pass, against the run on
// its clock (wide/host): what listing every channel costs.
void WideShow(benchmark::State& state) {
  Guarded(state, [&](benchmark::State& s) {
    const std::string& capture = WideFile();
    const WideDump dump(WideDump::StepsForBytes(config.wide_bytes));
    const std::vector<std::string> arguments = {config.host, capture, "--show", "--progress",
                                                "never"};
    const std::string log = DataPath("show.log");
    uint64_t peak = 0;
    for (auto _ : s) {
      const MeasuredRun::Result result =
          MeasuredRun::Run(config.measure, arguments, log, DataPath("show.time"));
      s.SetIterationTime(result.seconds);
      peak = std::max(peak, result.peak_rss);
      if (result.exit_status != 0) {
        throw std::runtime_error("analyzer-host --show exited with " +
                                 std::to_string(result.exit_status) + ": " + ReadFile(log));
      }
    }
    // The clock changes at every step: its line holds about twice its rising edges.
    const std::string listing = ReadFile(log);
    const size_t clock = listing.find("\tclk\t");
    const size_t end = listing.find('\n', clock);
    const size_t count_at = listing.rfind('\t', end) + 1;
    const uint64_t transitions =
        clock == std::string::npos ? 0 : std::stoull(listing.substr(count_at, end - count_at));
    if (transitions + 1 < 2 * dump.RisingEdges() || transitions > 2 * dump.RisingEdges())
      throw std::runtime_error("analyzer-host --show did not list the clock's edges: " +
                               listing.substr(0, 2000));
    s.SetBytesProcessed(static_cast<int64_t>(FileSize(capture)) * s.iterations());
    s.counters["file_bytes"] = static_cast<double>(FileSize(capture));
    s.counters["peak_rss"] = static_cast<double>(peak);
  });
}

void WideTimeStep(benchmark::State& state) {
  Guarded(state, [&](benchmark::State& s) {
    const std::string& capture = WideFile();
    // The body starts after the header's "$enddefinitions $end".
    const std::string head = ReadFile(capture).substr(0, size_t{1} << 20);
    const size_t body = head.find("$enddefinitions $end");
    if (body == std::string::npos) throw std::runtime_error("no $enddefinitions in " + capture);
    double bare_seconds = 0;
    uint64_t step = 0;
    for (auto _ : s) {
      bare_seconds += TimeBareScan(capture);
      const Clock::time_point start = Clock::now();
      step = VcdTimeStep::ScanFile(capture, body + 20);
      s.SetIterationTime(Seconds(start));
    }
    if (step != WideDump::kStepPs)
      throw std::runtime_error("the time step scan found " + std::to_string(step));
    s.counters["file_bytes"] = static_cast<double>(FileSize(capture));
    s.counters["bare_seconds"] = bare_seconds / static_cast<double>(s.iterations());
  });
}

// Row 6: reading a header of many declarations into the host's capture, as analyzer-host does,
// against the bare scan of the same file.
void HeaderRead(benchmark::State& state) {
  Guarded(state, [&](benchmark::State& s) {
    const std::string& path = HeaderFile();
    double bare_seconds = 0;
    size_t channels = 0;
    for (auto _ : s) {
      bare_seconds += TimeBareScan(path);
      auto capture = std::make_shared<host::CaptureData>();
      CaptureBuilder builder(capture, 1, {});
      const Clock::time_point start = Clock::now();
      ReadVcd(path, builder);
      s.SetIterationTime(Seconds(start));
      channels = builder.GetHeader().channels.size();
    }
    if (channels != config.header_signals)
      throw std::runtime_error("the header gave " + std::to_string(channels) + " channels");
    s.counters["signals"] = static_cast<double>(channels);
    s.counters["file_bytes"] = static_cast<double>(FileSize(path));
    s.counters["bare_seconds"] = bare_seconds / static_cast<double>(s.iterations());
  });
}

template <typename Function, typename... Args>
benchmark::internal::Benchmark* Register(const std::string& name, uint64_t edges, Function function,
                                         Args... args) {
  return benchmark::RegisterBenchmark(name.c_str(),
                                      [=](benchmark::State& state) { function(state, args...); })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(IterationsFor(edges));
}

void RegisterAll() {
  std::set<uint64_t> sizes(config.host_edges.begin(), config.host_edges.end());
  sizes.insert(config.edges);
  const std::set<uint64_t> host_sizes(config.host_edges.begin(), config.host_edges.end());
  for (const uint64_t n : sizes) {
    const std::string size = "/" + SizeName(n);
    const bool row = n == config.edges;
    const bool host = host_sizes.count(n) != 0;
    // Rows 1 to 3 at the main size; the reader into the capture and the plain worker at every
    // size, as the two stages of row 4.
    Register("vcd_reader/capture" + size, n, VcdReaderBench, n, true, false);
    if (row) Register("vcd_reader/null" + size, n, VcdReaderBench, n, false, false);
    if (row) Register("vcd_reader/parallel_capture" + size, n, VcdReaderBench, n, true, true);
    if (row) Register("vcd_reader/parallel_null" + size, n, VcdReaderBench, n, false, true);
    Register("worker/plain" + size, n, Worker, n, false);
    if (row) Register("worker/reset" + size, n, Worker, n, true);
    if (host) {
      Register("host/analysis" + size, n, HostRun, n, false)
          ->Iterations(std::max(IterationsFor(n), kScanRounds));
      Register("host/export" + size, n, HostRun, n, true);
      Register("bare_write" + size, n, BareWrite, n);
    }
    if (row) Register("export" + size, n, ExportBench, n);
    if (row) RegisterViewerBenchmarks(Module(), n);
    if (row) RegisterFramesBenchmark(Module(), n, config.workdir);
  }
  if (config.viewer_edges != 0 && config.viewer_edges != config.edges)
    RegisterViewerBenchmarks(Module(), config.viewer_edges);
  const std::string wide = "/" + std::to_string(config.wide_bytes);
  benchmark::RegisterBenchmark(("wide/host" + wide).c_str(), WideHostRun)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(kScanRounds);
  benchmark::RegisterBenchmark(("wide/show" + wide).c_str(), WideShow)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark(("wide/time_step" + wide).c_str(), WideTimeStep)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark(("header/" + std::to_string(config.header_signals)).c_str(),
                               HeaderRead)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
}

bool ParseSize(const std::string& text, uint64_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v == 0) return false;
  value = v;
  return true;
}

bool ParseFlags(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : argument.substr(equals + 1);
    if (name == "--workdir") {
      config.workdir = value;
    } else if (name == "--module") {
      config.module = value;
    } else if (name == "--host") {
      config.host = value;
    } else if (name == "--edges") {
      if (!ParseSize(value, config.edges)) {
        std::fprintf(stderr, "edgetally-bench: --edges takes a positive number\n");
        return false;
      }
    } else if (name == "--viewer-edges") {
      if (!ParseSize(value, config.viewer_edges)) {
        std::fprintf(stderr, "edgetally-bench: --viewer-edges takes a positive number\n");
        return false;
      }
    } else if (name == "--wide-bytes") {
      if (!ParseSize(value, config.wide_bytes)) {
        std::fprintf(stderr, "edgetally-bench: --wide-bytes takes a positive number\n");
        return false;
      }
    } else if (name == "--header-signals") {
      uint64_t n = 0;
      if (!ParseSize(value, n) || n > 10000000) {
        std::fprintf(stderr, "edgetally-bench: --header-signals takes 1 to 10000000\n");
        return false;
      }
      config.header_signals = static_cast<uint32_t>(n);
    } else if (name == "--host-edges") {
      config.host_edges.clear();
      std::istringstream list(value);
      std::string item;
      while (std::getline(list, item, ',')) {
        uint64_t n = 0;
        if (!ParseSize(item, n)) {
          std::fprintf(stderr, "edgetally-bench: --host-edges takes positive numbers, N,N,...\n");
          return false;
        }
        config.host_edges.push_back(n);
      }
    } else {
      std::fprintf(stderr, "edgetally-bench: unknown option %s\n", argument.c_str());
      return false;
    }
  }
  if (config.workdir.empty()) {
    std::fprintf(stderr, "edgetally-bench: --workdir=DIR is required\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!ParseFlags(argc, argv)) return 2;
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
