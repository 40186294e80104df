/*
 * Times two ways of writing the same table of frames and fails the benchmark if the files differ.
 * A registered run builds a capture from a clock pattern, puts it through a module session, and
 * copies the resulting frames into plain rows before any timing starts. Each iteration then writes
 * the rows with the bare formatter and the session's results with FrameWriter. Only the second is
 * reported as the benchmark's time; the first goes into a counter.
 */
#include "FramesBench.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "ClockPattern.h"
#include "FrameWriter.h"
#include "ModuleSession.h"

namespace {

using Clock = std::chrono::steady_clock;
const Channel kClock(1, 0);

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Row {
  uint64_t start;
  uint64_t end;
  uint64_t value;
};

// The floor: the rows' three numbers formatted with std::to_chars into a 64 KiB buffer, written
// whenever it fills, as FrameWriter batches its lines. Returns the bytes written.
uint64_t BareTable(const std::vector<Row>& rows, const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
  constexpr size_t kBuffer = size_t{1} << 16;
  // The 128 spare bytes let a row finish past the 64 KiB mark. The fill check comes after each
  // row, so a row starts at offset 65535 at most and adds up to 3 * 20 digits and 3 separators, 63
  // bytes.
  std::unique_ptr<char[]> buffer(new char[kBuffer + 128]);
  char* out = buffer.get();
  uint64_t bytes = 0;
  const auto write_out = [&] {
    const size_t size = static_cast<size_t>(out - buffer.get());
    // A partial write is not resumed: anything but the full size ends the run, so bytes counts
    // only complete buffers.
    if (::write(fd, buffer.get(), size) != static_cast<ssize_t>(size)) {
      ::close(fd);
      throw std::runtime_error(path + ": a short write");
    }
    bytes += size;
    out = buffer.get();
  };
  static const char kHeader[] = "start\tend\ttext\n";
  // The - 1 keeps the string's terminating NUL out of the file.
  out = std::copy(kHeader, kHeader + sizeof kHeader - 1, out);
  for (const Row& row : rows) {
    // The largest uint64_t, 18446744073709551615, has 20 digits, so the conversion always fits and
    // its error code needs no check.
    out = std::to_chars(out, out + 20, row.start).ptr;
    *out++ = '\t';
    out = std::to_chars(out, out + 20, row.end).ptr;
    *out++ = '\t';
    out = std::to_chars(out, out + 20, row.value).ptr;
    *out++ = '\n';
    if (static_cast<size_t>(out - buffer.get()) >= kBuffer) write_out();
  }
  // Writes what is left below the 64 KiB mark; with no rows that is the header alone.
  write_out();
  ::close(fd);
  return bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void FramesTable(benchmark::State& state, const host::AnalyzerModule& module, uint64_t edges,
                 const std::string& workdir) {
  try {
    const ClockPattern pattern(edges);
    auto capture = std::make_shared<host::CaptureData>();
    capture->AddChannel(kClock, kBitLow, "clk");
    const std::vector<uint64_t> clock = pattern.ClockTransitions();
    capture->AppendTransitions(0, clock.data(), clock.size());
    capture->Finish(pattern.Length());
    ModuleSession session(module, kClock, kUnassignedChannel);
    const uint64_t frames = session.Run(capture, ClockPattern::kSampleRateHz);
    AnalyzerResults& results = session.Results();
    // Copied outside the timed part, so the bare writer's time holds no GetFrame calls.
    std::vector<Row> rows;
    rows.reserve(frames);
    for (uint64_t i = 0; i < frames; ++i) {
      const Frame frame = results.GetFrame(i);
      rows.push_back({frame.start_sample, frame.end_sample, frame.value});
    }
    const std::string path = workdir + "/frames.tsv";
    const std::string bare_path = workdir + "/frames-bare.tsv";
    double bare_seconds = 0;
    for (auto _ : state) {
      // Neither write pays for dropping the pages of the table before it.
      std::remove(bare_path.c_str());
      std::remove(path.c_str());
      const Clock::time_point bare_start = Clock::now();
      BareTable(rows, bare_path);
      bare_seconds += Seconds(bare_start);
      const Clock::time_point start = Clock::now();
      // Decimal has to match the base std::to_chars uses, or the byte comparison after the loop
      // would fail.
      FrameWriter writer(path, DisplayBase::Decimal);
      writer.WriteCommitted(results);
      writer.Close();
      // Taken after Close, so finishing the file counts towards the time, while the frame check
      // below does not.
      state.SetIterationTime(Seconds(start));
      if (writer.Written() != frames) throw std::runtime_error("FrameWriter left frames out");
    }
    // The floor writes the very bytes of the table.
    const std::string table = ReadFile(path);
    // Each iteration replaces both files, so this compares the last pair.
    if (table != ReadFile(bare_path))
      throw std::runtime_error("the --frames table and the bare writer's differ");
    std::remove(bare_path.c_str());
    std::remove(path.c_str());
    state.SetItemsProcessed(static_cast<int64_t>(frames) * state.iterations());
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["bytes"] = static_cast<double>(table.size());
    // The mean per iteration, to set beside the reported time: 0.3 s summed over 3 iterations
    // gives 0.1.
    state.counters["bare_seconds"] = bare_seconds / static_cast<double>(state.iterations());
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

}  // namespace

void RegisterFramesBenchmark(const host::AnalyzerModule& module, uint64_t edges,
                             const std::string& workdir) {
  benchmark::RegisterBenchmark(("frames/table/" + std::to_string(edges)).c_str(),
                               [&module, edges, workdir](benchmark::State& state) {
                                 // The module is captured by reference and must outlive the
                                 // benchmark run, which comes after registration; edges and
                                 // workdir are copied.
                                 FramesTable(state, module, edges, workdir);
                               })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
}
