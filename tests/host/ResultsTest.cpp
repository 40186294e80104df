#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "AnalyzerHelpers.h"
#include "AnalyzerResults.h"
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
