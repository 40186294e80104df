#include "ParallelVcdFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AppError.h"
#include "CaptureError.h"
#include "CheckingSink.h"
#include "VcdReader.h"

// The dump of a regular file read on several threads in chunks cut at timestamp lines, against
// the same file fed to one reader as a pipe's bytes would be: the dumps of the fixtures and
// examples (as real tools write them) and every input of the fuzz corpora, with chunks so short
// that a boundary falls at nearly every timestamp line and with several workers.

namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What one reading of a dump came to.
struct Outcome {
  std::string error;  // "line N: message", empty for a capture
  uint64_t digest = 0;
  std::vector<std::string> breaches;
};

// Fed in pieces of `lead` bytes until the capture has begun, as the program reads a file up to
// its first sample; then, when `parallel`, the rest through ParallelVcdFile.
Outcome Read(const std::string& path, const std::string& data, bool parallel,
             const ParallelVcdFile::Options& options, uint64_t* taken = nullptr,
             uint64_t* handed = nullptr) {
  edgetally_test::CheckingSink sink;
  VcdReader reader(sink, VcdReader::Options{});
  Outcome outcome;
  try {
    size_t at = 0;
    constexpr size_t kLead = 64;
    while (at < data.size() && (!parallel || !reader.Begun())) {
      const size_t length = std::min(kLead, data.size() - at);
      reader.Feed(data.data() + at, length);
      at += length;
    }
    if (parallel && at < data.size()) {
      ParallelVcdFile file(path, reader.BytesFed(), reader, options);
      while (!file.Finished())
        file.Pump(1000);
      if (taken != nullptr) *taken = file.ChunksTaken();
      if (handed != nullptr) *handed = file.ChunksHanded();
    } else {
      reader.Finish();
    }
  } catch (const CaptureError& e) {
    outcome.error = "line " + std::to_string(e.line()) + ": " + e.what();
  }
  outcome.digest = sink.Digest();
  outcome.breaches = sink.Breaches();
  return outcome;
}

std::vector<fs::path> Dumps() {
  std::vector<fs::path> dumps;
  for (const char* folder :
       {"tests/app/fixtures", "examples", "fuzz/corpus/vcd_reader_fuzzer",
        "fuzz/corpus/vcd_model_fuzzer", "fuzz/regressions/vcd_reader_fuzzer"}) {
    const fs::path dir = fs::path(EDGETALLY_SOURCE_DIR) / folder;
    if (!fs::is_directory(dir)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      const std::string extension = entry.path().extension().string();
      if (entry.is_regular_file() && extension != ".md" && extension != ".py" &&
          extension != ".csv" && extension != ".sr")
        dumps.push_back(entry.path());
    }
  }
  std::sort(dumps.begin(), dumps.end());
  // Dumps made at test time (tests/realtools: by the simulators and sigrok-cli), ':' between.
  if (const char* more = std::getenv("EDGETALLY_MORE_DUMPS")) {
    std::string list = more;
    for (size_t at = 0; at <= list.size();) {
      const size_t end = std::min(list.find(':', at), list.size());
      if (end > at) dumps.emplace_back(list.substr(at, end - at));
      at = end + 1;
    }
  }
  return dumps;
}

// A file of its own, removed at the end.
class TempDump {
 public:
  explicit TempDump(const std::string& data) {
    path_ = (fs::temp_directory_path() /
             ("parallel-vcd-" + std::to_string(::getpid()) + "-" + std::to_string(count_++)))
                .string();
    std::ofstream(path_, std::ios::binary) << data;
  }
  ~TempDump() { std::remove(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  static inline int count_ = 0;
  std::string path_;
};

TEST(ParallelVcdFile, ReadsEveryDumpAsOneReaderDoes) {
  const std::vector<fs::path> dumps = Dumps();
  ASSERT_GT(dumps.size(), 20u);
  for (const fs::path& dump : dumps) {
    const std::string data = Contents(dump);
    const Outcome serial = Read(dump.string(), data, false, {});
    for (const ParallelVcdFile::Options& options :
         {ParallelVcdFile::Options{1, 3}, ParallelVcdFile::Options{57, 2},
          ParallelVcdFile::Options{4096, 1}}) {
      SCOPED_TRACE(dump.filename().string() + ", chunks from every " +
                   std::to_string(options.chunk_size) + " bytes on " +
                   std::to_string(options.threads) + " threads");
      const Outcome parallel = Read(dump.string(), data, true, options);
      EXPECT_EQ(parallel.error, serial.error);
      EXPECT_EQ(parallel.digest, serial.digest);
      EXPECT_EQ(parallel.breaches, std::vector<std::string>{});
    }
  }
}

// A long clock, read on eight threads: nearly every chunk is taken as read apart (each reusing
// the storage of one taken before), and the capture is the one a single reader reads, with the
// first unknown value of a line read late in the dump, in a chunk read apart, on its line.
TEST(ParallelVcdFile, TakesTheChunksOfALongClock) {
  std::string data =
      "$timescale 1 ns $end\n$var wire 1 ! clk $end\n$var wire 1 \" rst $end\n"
      "$var wire 1 # en $end\n$enddefinitions $end\n#0\n0!\n1\"\n1#\n";
  for (int i = 1; i <= 200000; ++i) {
    data += "#" + std::to_string(i * 5) + "\n" + (i % 2 == 1 ? "1!\n" : "0!\n");
    if (i % 1000 == 7) data += i % 2000 == 7 ? "0\"\n" : "1\"\n";
    if (i == 123457 || i == 170001) data += "x#\n";
    if (i == 123461 || i == 170003) data += "1#\n";
  }
  data += "#2000000\n";
  const TempDump file(data);
  const Outcome serial = Read(file.Path(), data, false, {});
  uint64_t taken = 0;
  uint64_t handed = 0;
  const Outcome parallel = Read(file.Path(), data, true, {size_t{16} << 10, 8}, &taken, &handed);
  EXPECT_EQ(parallel.error, "");
  EXPECT_EQ(parallel.digest, serial.digest);
  EXPECT_EQ(parallel.breaches, std::vector<std::string>{});
  // All but the first, which goes on from where the reader stopped.
  EXPECT_GT(handed, 100u);
  EXPECT_EQ(taken, handed - 1);
}

// An error in a late chunk is the first error of the dump, on its line, even though chunks after
// it were read meanwhile; a file that cannot be opened fails naming it.
TEST(ParallelVcdFile, FailsAsTheDumpDoes) {
  std::string data = "$timescale 1 ns $end\n$var wire 1 ! clk $end\n$enddefinitions $end\n#0\n0!\n";
  for (int i = 1; i <= 20000; ++i) {
    data += "#" + std::to_string(i * 5) + "\n" + (i % 2 == 1 ? "1!\n" : "0!\n");
    if (i == 12345) data += "#7\n";
    if (i == 15000) data += "1?\n";
  }
  const TempDump file(data);
  const Outcome serial = Read(file.Path(), data, false, {});
  EXPECT_EQ(serial.error, "line 24696: timestamp goes backwards (#7 after #61725)");
  EXPECT_EQ(Read(file.Path(), data, true, {512, 4}).error, serial.error);

  edgetally_test::CheckingSink sink;
  VcdReader reader(sink, VcdReader::Options{});
  try {
    ParallelVcdFile gone("/nonexistent/dump.vcd", 0, reader);
    FAIL() << "opened a file that is not there";
  } catch (const AppError& e) {
    EXPECT_EQ(std::string(e.what()), "/nonexistent/dump.vcd: No such file or directory");
  }
}

}  // namespace
