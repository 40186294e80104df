#include "FileSource.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CaptureBuilder.h"
#include "CaptureInput.h"
#include "VcdReader.h"

// A dump read from a file as the program reads it: up to the capture's first sample, then the
// run says which channels it uses, then the rest, read on as it comes or on several threads.

namespace {

namespace fs = std::filesystem;

// A clock and a data line that changes with it, 2000 times each: the whole dump is much shorter
// than the piece a file is read in.
std::string TwoLines() {
  std::string data =
      "$timescale 1 ns $end\n$var wire 1 ! clk $end\n$var wire 1 \" d $end\n"
      "$enddefinitions $end\n#0\n0!\n0\"\n";
  for (int i = 1; i <= 2000; ++i)
    data += "#" + std::to_string(i * 5) + "\n" + (i % 2 == 1 ? "1!\n1\"\n" : "0!\n0\"\n");
  return data + "#10005\n";
}

TEST(FileSource, LeavesOutAChannelNotInUseFromTheFirstSampleOn) {
  const std::string path =
      (fs::temp_directory_path() / ("file-source-" + std::to_string(::getpid()))).string();
  std::ofstream(path, std::ios::binary) << TwoLines();
  for (const bool apart : {false, true}) {
    SCOPED_TRACE(apart ? "the body read on several threads" : "the body read as it comes");
    auto capture = std::make_shared<host::CaptureData>();
    CaptureBuilder builder(capture, 1, nullptr);
    FileSource::GoParallel go_parallel;
    if (apart) {
      go_parallel = [&path](CaptureReader& reader, const CaptureInput&) {
        auto& dump = static_cast<VcdReader&>(reader);
        return dump.Begun() ? std::make_unique<ParallelVcdFile>(path, dump.BytesFed(), dump)
                            : nullptr;
      };
    }
    FileSource source(
        std::make_unique<CaptureInput>(path, CaptureInput::Content::kDump),
        [](CaptureSink& sink, const CaptureInput&) -> std::unique_ptr<CaptureReader> {
          return std::make_unique<VcdReader>(sink, VcdReader::Options{});
        },
        go_parallel);
    while (!builder.Begun())
      ASSERT_FALSE(source.Pump(builder, 1000)) << "the dump ended before its first sample";
    source.UseOnly({true, false});
    while (!source.Pump(builder, 1000)) {
    }
    EXPECT_EQ(capture->TransitionCount(0), 2000u);
    // At most what the piece the capture began in holds: a step takes at least 9 bytes.
    EXPECT_LE(capture->TransitionCount(1), FileSource::kBeforeBegun / 9);
  }
  std::remove(path.c_str());
}

}  // namespace
