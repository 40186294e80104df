#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "AnalyzerHelpers.h"
#include "AnalyzerResults.h"
#include "FrameCode.h"
#include "host/AssertHandler.h"
#include "host/ResultsAccess.h"

namespace {

// Results whose slots show what the host passes and does with their strings.
class EchoResults : public AnalyzerResults {
 public:
  void MakeBubbleText(uint64_t frame_index, Channel& channel, DisplayBase) override {
    ClearResultStrings();
    AddResultString("frame ", std::to_string(frame_index).c_str(), " on ",
                    std::to_string(channel.channel_index).c_str());
    AddResultString("f", nullptr, std::to_string(frame_index).c_str());
  }
  void WriteExportFile(const char* file, DisplayBase, uint32_t) override {
    last_file = file;
    if (last_file == "unwritable") {
      errno = ENOSPC;
      AnalyzerHelpers::Assert("cannot write unwritable");
      errno = EIO;
      AnalyzerHelpers::Assert("giving up");
      return;
    }
    if (last_file == "strings") {  // result strings belong to text calls, not to an export
      ClearResultStrings();
      AddResultString("export");
      AddResultString("again");
      return;
    }
    const uint64_t n = GetNumFrames();
    for (uint64_t i = 0; i < n; ++i) {
      ++lines;
      if (UpdateExportProgressAndCheckForCancel(i, n)) return;
    }
  }
  void MakeFrameTableText(uint64_t frame_index, DisplayBase) override {
    ClearResultStrings();
    AddResultString(std::to_string(GetFrame(frame_index).value).c_str());
  }
  void MakePacketTableText(uint64_t, DisplayBase) override {
    AddResultString("left over");  // no ClearResultStrings: the host starts every call afresh
  }
  void MakeTransactionTableText(uint64_t, DisplayBase) override {}

  std::string last_file;
  uint64_t lines = 0;
};

Frame MakeFrame(uint64_t index) {
  Frame frame;
  frame.start_sample = index * 10;
  frame.end_sample = index * 10 + 9;
  frame.value = index;
  frame.second_value = ~index;
  frame.type = static_cast<uint8_t>(index);
  frame.flags = 0x80;
  return frame;
}

TEST(Results, FramesBecomeVisibleAtCommit) {
  EchoResults results;
  EXPECT_EQ(results.AddFrame(MakeFrame(0)), 0u);
  EXPECT_EQ(results.AddFrame(MakeFrame(1)), 1u);
  EXPECT_EQ(results.GetNumFrames(), 0u);
  EXPECT_THROW(results.GetFrame(0), std::out_of_range);
  results.CommitResults();
  EXPECT_EQ(results.GetNumFrames(), 2u);
  const Frame frame = results.GetFrame(1);
  EXPECT_EQ(frame.start_sample, 10u);
  EXPECT_EQ(frame.end_sample, 19u);
  EXPECT_EQ(frame.value, 1u);
  EXPECT_EQ(frame.second_value, ~uint64_t{1});
  EXPECT_EQ(frame.type, 1u);
  EXPECT_EQ(frame.flags, 0x80u);
  try {
    results.GetFrame(2);
    FAIL() << "an uncommitted frame was handed out";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "frame 2 is not committed (2 frames are)");
  }
  // A thread that has read committed frames of other results knows nothing of these: a frame
  // below the others' count is not these results' to hand out.
  EchoResults other;
  for (uint64_t i = 0; i < 100; ++i)
    other.AddFrame(MakeFrame(i));
  other.CommitResults();
  EXPECT_EQ(other.GetFrame(99).value, 99u);
  EXPECT_THROW(results.GetFrame(50), std::out_of_range);
  // Nor when the host's own reads moved the thread on to these results in between.
  EXPECT_EQ(other.GetFrame(99).value, 99u);
  EXPECT_EQ(host::FindFrameStartingFrom(results, 0, 2, 5), 1u);
  EXPECT_THROW(results.GetFrame(50), std::out_of_range);
  results.AddFrame(MakeFrame(2));
  EXPECT_THROW(results.GetFrame(2), std::out_of_range);
  results.CommitResults();
  EXPECT_EQ(results.GetFrame(2).value, 2u);
  EXPECT_EQ(other.GetFrame(2).value, 2u);
}

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kTop = uint64_t{1} << 63;

Frame Make(uint64_t start, uint64_t end, uint64_t value, uint64_t second = 0, uint8_t type = 0,
           uint8_t flags = 0) {
  Frame frame;
  frame.start_sample = start;
  frame.end_sample = end;
  frame.value = value;
  frame.second_value = second;
  frame.type = type;
  frame.flags = flags;
  return frame;
}

std::string Shown(const Frame& f) {
  return std::to_string(f.start_sample) + ".." + std::to_string(f.end_sample) + " v" +
         std::to_string(f.value) + " s" + std::to_string(f.second_value) + " t" +
         std::to_string(f.type) + " f" + std::to_string(f.flags);
}

// Frames whose fields change from one to the next by each code's boundaries: the differences
// that fit a prediction, a byte of varint, two, the widest varint and raw fields.
struct CodeCase {
  const char* name;
  std::vector<Frame> frames;
};

const CodeCase kCodeCases[] = {
    {"StartsBackToBack", {Make(5, 9, 0), Make(9, 13, 1), Make(13, 17, 2)}},
    {"StartsAfterTheEnd", {Make(5, 9, 0), Make(10, 14, 1), Make(15, 19, 2)}},
    {"StartSteps",
     {Make(0, 0, 0), Make(127, 127, 0), Make(255, 255, 0), Make(255 + 128, 255 + 128, 0),
      Make(uint64_t{1} << 32, uint64_t{1} << 32, 0), Make(kTop, kTop, 0),
      Make(kMax - 1, kMax - 1, 0), Make(kMax, kMax, 0)}},
    {"StartsGoingBack",
     {Make(kMax, kMax, 0), Make(kMax - 1, kMax, 0), Make(kMax - 129, kMax - 128, 0), Make(0, 1, 0),
      Make(kTop, kTop, 0), Make(1, 1, 0)}},
    {"Lengths",
     {Make(0, 0, 0), Make(0, 1, 0), Make(1, 128, 0), Make(128, 256, 0),
      Make(256, 256 + (uint64_t{1} << 56) - 1, 0), Make(0, uint64_t{1} << 56, 0), Make(0, kMax, 0),
      Make(kMax, kMax, 0)}},
    {"EndsBeforeTheirStarts", {Make(100, 99, 0), Make(99, 0, 0), Make(kMax, 0, 0), Make(7, 6, 0)}},
    {"Values",
     {Make(0, 1, 1), Make(1, 2, 1), Make(2, 3, 0), Make(3, 4, 127), Make(4, 5, 255),
      Make(5, 6, 256 + 128), Make(6, 7, kTop), Make(7, 8, kMax), Make(8, 9, 0), Make(9, 10, kMax),
      Make(10, 11, 1), Make(11, 12, uint64_t{1} << 32)}},
    {"SecondValuesTypesAndFlags",
     {Make(0, 1, 0, 1, 0, 0), Make(1, 2, 1, 1, 0, 1), Make(2, 3, 2, kMax, 0xFF, 1),
      Make(3, 4, 3, kTop, 0xFF, 0xFF), Make(4, 5, 4, 0, 1, 0xFF), Make(5, 6, 5, 128, 0, 0)}},
    {"EveryFieldAtItsExtremes",
     {Make(kMax, kMax, kMax, kMax, 0xFF, 0xFF), Make(0, 0, 0, 0, 0, 0),
      Make(kMax, 0, kMax, kMax, 0xFF, 0xFF), Make(kTop, kMax, kTop, kTop, 0x80, 0x7F),
      Make(0, kMax, 0, 0, 0, 0), Make(kMax, kMax, kMax, kMax, 0xFF, 0xFF)}},
};

void PrintTo(const CodeCase& code_case, std::ostream* out) {
  *out << code_case.name;
}

class FrameCodes : public ::testing::TestWithParam<CodeCase> {};

// Each case is stored behind 0, 1, 62 and 63 frames of a counter, so that its frames fall on a
// block's first, second and last places and across a block's end; read back in order, backwards
// and by every other frame, it is what was added, field for field.
TEST_P(FrameCodes, FramesReadBackAsAdded) {
  for (uint64_t lead : {0u, 1u, 62u, 63u}) {
    EchoResults results;
    std::vector<Frame> added;
    for (uint64_t i = 0; i < lead; ++i)
      added.push_back(Make(i * 3, i * 3 + 3, i));
    for (int round = 0; round < 3; ++round)
      added.insert(added.end(), GetParam().frames.begin(), GetParam().frames.end());
    for (const Frame& frame : added)
      results.AddFrame(frame);
    results.CommitResults();
    ASSERT_EQ(results.GetNumFrames(), added.size());
    std::vector<size_t> order;
    for (size_t i = 0; i < added.size(); ++i)
      order.push_back(i);
    for (size_t i = added.size(); i-- > 0;)
      order.push_back(i);
    for (size_t i = 0; i < added.size(); i += 2)
      order.push_back(i);
    for (size_t i = 0; i < added.size(); ++i)
      order.insert(order.end(), {i, i});  // a host reads a frame, then its text reads it again
    for (size_t i : order)
      ASSERT_EQ(Shown(results.GetFrame(i)), Shown(added[i])) << "frame " << i << ", lead " << lead;
  }
}

INSTANTIATE_TEST_SUITE_P(Results, FrameCodes, ::testing::ValuesIn(kCodeCases),
                         [](const ::testing::TestParamInfo<CodeCase>& param) {
                           return std::string(param.param.name);
                         });

// The worst a frame can cost is below the record's 40 bytes, block index included; a counter's
// frames cost a byte and a little more.
TEST(Results, FramesTakeAtMostTheirBoundAndCountersLittle) {
  for (const CodeCase& code_case : kCodeCases) {
    Frame last;
    for (const Frame& frame : code_case.frames) {
      unsigned char bytes[64];
      const Frame before = last;
      const size_t size = static_cast<size_t>(frame_code::EncodeFrame(bytes, frame, last) - bytes);
      EXPECT_LE(size, size_t{frame_code::kMaxFrameBytes})
          << code_case.name << " " << Shown(frame) << " after " << Shown(before);
    }
  }
  EXPECT_LE(frame_code::kMaxFrameBytes + 16.0 / frame_code::kBlockFrames, 40.0);

  EchoResults worst;
  EchoResults counter;
  constexpr uint64_t kFrames = 10000;
  for (uint64_t i = 0; i < kFrames; ++i) {
    worst.AddFrame(i % 2 == 0 ? Make(kMax, 0, kMax, kMax, 0xFF, 0xFF) : Make(kTop, kMax, 0, 0));
    counter.AddFrame(Make(i * 2, i * 2 + 2, i % 1000));
  }
  EXPECT_LE(host::FrameStorageBytes(worst), 40 * kFrames);
  EXPECT_LE(host::FrameStorageBytes(counter), 2 * kFrames);
}

// Finding a frame by its start agrees with a plain bisection, inside blocks and at their ends,
// over frames that share starts, and within any window of indices.
TEST(Results, FramesAreFoundByTheirStart) {
  EchoResults results;
  std::vector<uint64_t> starts;
  for (uint64_t i = 0; i < 300; ++i) {
    const uint64_t start = i < 100 ? i * 2 : i < 200 ? 200 : 200 + (i - 199) * 1000;
    starts.push_back(start);
    results.AddFrame(Make(start, start, i));
  }
  results.AddFrame(Make(kMax, kMax, 0));  // at the last sample
  results.CommitResults();
  results.AddFrame(Make(kMax, kMax, 0));  // added, not committed: never an answer
  auto expected = [&](uint64_t low, uint64_t high, uint64_t sample) {
    uint64_t i = low;
    while (i < high && starts[static_cast<size_t>(i)] < sample)
      ++i;
    return i;
  };
  const uint64_t n = starts.size() + 1;
  starts.push_back(kMax);
  for (uint64_t sample : {uint64_t{0}, uint64_t{1}, uint64_t{127}, uint64_t{128}, uint64_t{199},
                          uint64_t{200}, uint64_t{201}, uint64_t{1200}, uint64_t{64000},
                          uint64_t{101000}, uint64_t{101001}, kMax - 1, kMax}) {
    for (uint64_t low : {0u, 1u, 63u, 64u, 100u, 150u, 299u}) {
      for (uint64_t high : {n, n - 1, uint64_t{65}, uint64_t{64}, uint64_t{200}, low}) {
        if (high < low) continue;
        EXPECT_EQ(host::FindFrameStartingFrom(results, low, high, sample),
                  expected(low, high, sample))
            << "sample " << sample << " in [" << low << ", " << high << ")";
      }
    }
  }
  EXPECT_EQ(host::FindFrameStartingFrom(results, 0, n + 5, kMax), n - 1);  // only the committed
}

TEST(Results, ReadersOnOtherThreadsSeeWholeCommittedFrames) {
  EchoResults results;
  constexpr uint64_t kFrames = 200000;
  std::atomic<bool> done{false};
  std::atomic<uint64_t> bad{0};
  auto reader = [&] {
    uint64_t seen = 0;
    while (!done.load() || seen < results.GetNumFrames()) {
      const uint64_t n = results.GetNumFrames();
      if (n < seen) ++bad;
      for (; seen < n; seen += 97) {
        const Frame frame = results.GetFrame(seen);
        if (frame.value != seen || frame.end_sample != seen * 10 + 9) ++bad;
      }
      seen = n;
      if (n > 0) {
        host::MakeBubbleText(results, n - 1, Channel(1, 0), DisplayBase::Decimal);
      }
      // A batch of table rows reaching past the committed frames stops at them.
      const uint64_t from = n > 100 ? n - 100 : 0;
      uint64_t row_index = from;
      const uint64_t rows = host::MakeFrameTableRows(
          results, from, 1000, DisplayBase::Decimal,
          [&](uint64_t i, const Frame& frame, const std::vector<std::string>& texts) {
            if (i != row_index || frame.value != row_index || texts.size() != 1 ||
                texts[0] != std::to_string(row_index))
              ++bad;
            ++row_index;
            return true;
          });
      if (rows != row_index - from || rows < n - from) ++bad;
    }
  };
  std::thread first(reader);
  std::thread second(reader);
  for (uint64_t i = 0; i < kFrames; ++i) {
    results.AddFrame(MakeFrame(i));
    results.CommitResults();
  }
  done = true;
  first.join();
  second.join();
  EXPECT_EQ(bad.load(), 0u);
  EXPECT_EQ(results.GetNumFrames(), kFrames);
  EXPECT_EQ(results.GetFrame(kFrames - 1).value, kFrames - 1);
}

TEST(Results, TextsAreWhatTheAnalyzerAdded) {
  EchoResults results;
  results.AddFrame(MakeFrame(0));
  results.AddFrame(MakeFrame(7));
  results.CommitResults();
  EXPECT_EQ(host::MakeBubbleText(results, 1, Channel(1, 3), DisplayBase::Decimal),
            (std::vector<std::string>{"frame 1 on 3", "f1"}));
  EXPECT_EQ(host::MakeFrameTableText(results, 1, DisplayBase::Decimal),
            (std::vector<std::string>{"7"}));
  EXPECT_EQ(host::MakePacketTableText(results, 0, DisplayBase::Decimal),
            (std::vector<std::string>{"left over"}));
  EXPECT_TRUE(host::MakeTransactionTableText(results, 0, DisplayBase::Decimal).empty());
  EXPECT_THROW(host::MakeFrameTableText(results, 5, DisplayBase::Decimal), std::out_of_range);
}

// The table rows of a run of frames are each frame with its texts, across blocks of frames,
// from inside one, stopping at the committed count or where the caller says; a row without text
// has none.
TEST(Results, FrameTableRowsAreTheFramesAndTheirTexts) {
  class Sparse : public EchoResults {
   public:
    void MakeFrameTableText(uint64_t frame_index, DisplayBase) override {
      const Frame frame = GetFrame(frame_index);
      if (frame.value % 3 == 2) return;
      AddResultString(std::to_string(frame.value).c_str());
      AddResultString("second");
    }
  } results;
  for (uint64_t i = 0; i < 200; ++i)
    results.AddFrame(MakeFrame(i));
  results.CommitResults();
  results.AddFrame(MakeFrame(200));  // not committed: never a row
  constexpr uint64_t kAll = std::numeric_limits<uint64_t>::max();
  struct Batch {
    uint64_t first, count, stop_after, rows;
  };
  for (const Batch batch :
       {Batch{0, 200, kAll, 200}, Batch{63, 100, kAll, 100}, Batch{150, 1000, kAll, 50},
        Batch{199, 1, kAll, 1}, Batch{200, 5, kAll, 0}, Batch{7, 0, kAll, 0},
        Batch{10, 100, 70, 61}, Batch{10, 100, 10, 1}, Batch{190, 100, 199, 10}}) {
    std::vector<std::string> rows;
    const uint64_t made = host::MakeFrameTableRows(
        results, batch.first, batch.count, DisplayBase::Decimal,
        [&](uint64_t i, const Frame& frame, const std::vector<std::string>& texts) {
          std::string row = std::to_string(i) + ": " + Shown(frame);
          for (const std::string& text : texts)
            row += " " + text;
          rows.push_back(row);
          return i != batch.stop_after;
        });
    EXPECT_EQ(made, batch.rows) << batch.first;
    ASSERT_EQ(rows.size(), batch.rows) << batch.first;
    for (size_t k = 0; k < rows.size(); ++k) {
      const uint64_t i = batch.first + k;
      EXPECT_EQ(rows[k], std::to_string(i) + ": " + Shown(MakeFrame(i)) +
                             (i % 3 == 2 ? "" : " " + std::to_string(i) + " second"));
    }
  }
  // Text calls after a batch start afresh.
  EXPECT_EQ(host::MakeFrameTableText(results, 4, DisplayBase::Decimal),
            (std::vector<std::string>{"4", "second"}));
}

TEST(Results, BubbleChannelsAreKeptInOrderWithoutRepeats) {
  EchoResults results;
  results.AddChannelBubblesWillAppearOn(Channel(1, 2));
  results.AddChannelBubblesWillAppearOn(Channel(1, 0));
  results.AddChannelBubblesWillAppearOn(Channel(1, 2));
  EXPECT_EQ(host::GetBubbleChannels(results), (std::vector<Channel>{Channel(1, 2), Channel(1, 0)}));
}

TEST(Results, ExportProgressReachesTheHostAndCancelReachesTheAnalyzer) {
  EchoResults results;
  for (uint64_t i = 0; i < 10; ++i)
    results.AddFrame(MakeFrame(i));
  results.CommitResults();

  std::vector<std::pair<uint64_t, uint64_t>> reports;
  host::ExportReport report =
      host::RunExport(results, "out.csv", DisplayBase::Decimal, 0, [&](uint64_t i, uint64_t n) {
        reports.emplace_back(i, n);
        return i == 2;  // the user cancels after the third line
      });
  EXPECT_EQ(results.last_file, "out.csv");
  EXPECT_TRUE(report.cancelled);
  EXPECT_EQ(report.progress_reports, 3u);
  EXPECT_EQ(results.lines, 3u);
  EXPECT_EQ(reports, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 10}, {1, 10}, {2, 10}}));

  // A new export starts without the old request; CancelExport asks from outside.
  results.lines = 0;
  report = host::RunExport(results, "again.csv", DisplayBase::Decimal, 0);
  EXPECT_FALSE(report.cancelled);
  EXPECT_EQ(results.lines, 10u);
  results.lines = 0;
  report =
      host::RunExport(results, "third.csv", DisplayBase::Decimal, 0, [&](uint64_t i, uint64_t) {
        if (i == 4) host::CancelExport(results);
        return false;
      });
  EXPECT_TRUE(report.cancelled);
  EXPECT_EQ(results.lines, 5u);
}

// The analyzer's reports during an export come back with it, and the cause (errno) of the first,
// not through the handler; outside an export the handler sees them again.
TEST(Results, ExportReturnsWhatTheAnalyzerReported) {
  std::vector<std::string> handled;
  host::AssertHandler previous =
      host::SetAssertHandler([&](const std::string& m) { handled.push_back(m); });
  EchoResults results;
  const host::ExportReport failed = host::RunExport(results, "unwritable", DisplayBase::Decimal, 0);
  errno = EACCES;  // from before the export: no cause of anything in it
  const host::ExportReport fine = host::RunExport(results, "fine.csv", DisplayBase::Decimal, 0);
  AnalyzerHelpers::Assert("after");
  host::SetAssertHandler(previous);
  EXPECT_EQ(failed.reported, (std::vector<std::string>{"cannot write unwritable", "giving up"}));
  EXPECT_EQ(failed.error, ENOSPC);  // the first report's cause
  EXPECT_TRUE(fine.reported.empty());
  EXPECT_EQ(fine.error, 0);
  EXPECT_EQ(handled, (std::vector<std::string>{"after"}));
}

// An export and the text calls of one results object do not wait for each other: a text asked
// for from another thread while the export runs is answered at once.
TEST(Results, TextsAreAnsweredWhileAnExportRuns) {
  EchoResults results;
  for (uint64_t i = 0; i < 3; ++i)
    results.AddFrame(MakeFrame(i));
  results.CommitResults();
  std::promise<std::vector<std::string>> promise;
  std::future<std::vector<std::string>> text = promise.get_future();
  std::thread asker;
  bool answered = false;
  host::RunExport(results, "out.csv", DisplayBase::Decimal, 0, [&](uint64_t i, uint64_t) {
    if (i != 1) return false;
    asker = std::thread(
        [&] { promise.set_value(host::MakeFrameTableText(results, 2, DisplayBase::Decimal)); });
    answered = text.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    return false;
  });
  asker.join();  // a text call left waiting (the fault) goes on once the export is over
  EXPECT_TRUE(answered) << "the text call waited for the export";
  EXPECT_EQ(text.get(), (std::vector<std::string>{"2"}));
}

// The result strings of an export would race with text calls on other threads: they are refused,
// reported once per results object, and the text calls go on as before.
TEST(Results, ResultStringsOutsideATextCallAreRefused) {
  EchoResults results;
  results.AddFrame(MakeFrame(0));
  results.CommitResults();
  const host::ExportReport first = host::RunExport(results, "strings", DisplayBase::Decimal, 0);
  const host::ExportReport second = host::RunExport(results, "strings", DisplayBase::Decimal, 0);
  EXPECT_EQ(first.reported, (std::vector<std::string>{
                                "ClearResultStrings outside a Make...Text call of the host is "
                                "ignored"}));
  EXPECT_TRUE(second.reported.empty());
  EXPECT_EQ(host::MakeFrameTableText(results, 0, DisplayBase::Decimal),
            (std::vector<std::string>{"0"}));
}

}  // namespace
