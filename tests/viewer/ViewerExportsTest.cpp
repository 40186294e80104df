#include "ViewerExports.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "CountResults.h"

namespace {

using namespace std::chrono_literals;

std::string Contents(const ViewerExport& file) {
  std::string bytes(file.Size(), '\0');
  EXPECT_EQ(::pread(file.Descriptor(), bytes.data(), bytes.size(), 0),
            static_cast<ssize_t>(bytes.size()));
  return bytes;
}

// The exports of hand-made results, and what each request was given.
class ViewerExportsTest : public ::testing::Test {
 protected:
  void Grow(uint64_t frames) {
    for (uint64_t i = 0; i < frames; ++i, ++frames_)
      results_.Add(frames_ * 10, frames_ * 10 + 10, frames_);
  }

  // Waits (at most a few seconds, so that a fault fails rather than hangs) until `count`
  // requests have been given their outcome.
  bool WaitForDone(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return done_.size() >= count; });
  }
  ViewerExports::Outcome Done(uint64_t request) {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_.at(request);
  }
  size_t DoneCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_.size();
  }
  void WaitForExportBegun(int count) {
    for (int i = 0; i < 10000 && results_.exports_begun < count; ++i)
      std::this_thread::sleep_for(1ms);
  }

  CountResults results_;
  uint64_t frames_ = 0;
  std::atomic<bool> ended_{true};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<uint64_t, ViewerExports::Outcome> done_;
  ViewerExports exports_{[this] { return &results_; }, [this] { return ended_.load(); },
                         [this](uint64_t request, ViewerExports::Outcome outcome) {
                           std::lock_guard<std::mutex> lock(mutex_);
                           done_.emplace(request, std::move(outcome));
                           changed_.notify_all();
                         }};
};

TEST_F(ViewerExportsTest, EachRadixIsWrittenOnceForEveryRequest) {
  Grow(1000);
  for (uint64_t request = 1; request <= 10; ++request)
    exports_.Request(request, request <= 8 ? DisplayBase::Decimal : DisplayBase::Hexadecimal);
  exports_.Start();
  ASSERT_TRUE(WaitForDone(10));
  EXPECT_EQ(results_.exports_begun, 2);
  for (uint64_t request = 1; request <= 8; ++request)
    EXPECT_EQ(Done(request).file, Done(1).file);
  EXPECT_EQ(Contents(*Done(1).file).substr(0, 15), "0,0\n10,1\n20,2\n3");
  EXPECT_EQ(Contents(*Done(10).file).substr(0, 15), "0,0x00\n10,0x01\n");

  // After the run's end the export is kept for later requests.
  exports_.Request(11, DisplayBase::Decimal);
  ASSERT_TRUE(WaitForDone(11));
  EXPECT_EQ(Done(11).file, Done(1).file);
  EXPECT_EQ(results_.exports_begun, 2);
}

TEST_F(ViewerExportsTest, WhileTheRunGoesOnOnlyNewFramesMakeANewExport) {
  ended_ = false;
  Grow(10);
  exports_.Start();
  exports_.Request(1, DisplayBase::Decimal);
  ASSERT_TRUE(WaitForDone(1));
  exports_.Request(2, DisplayBase::Decimal);
  ASSERT_TRUE(WaitForDone(2));
  EXPECT_EQ(Done(2).file, Done(1).file);
  Grow(5);
  exports_.Request(3, DisplayBase::Decimal);
  ASSERT_TRUE(WaitForDone(3));
  EXPECT_NE(Done(3).file, Done(1).file);
  EXPECT_EQ(Done(3).file->Size(), Done(1).file->Size() + 5 * 7);  // "100,10\n" .. "140,14\n"
  EXPECT_EQ(results_.exports_begun, 2);
}

TEST_F(ViewerExportsTest, AFailedExportIsToldToEveryRequestAndNotKept) {
  // No frames: the file ends inside no line, as an analyzer that wrote nothing leaves it.
  exports_.Start();
  exports_.Request(1, DisplayBase::Decimal);
  exports_.Request(2, DisplayBase::Decimal);
  ASSERT_TRUE(WaitForDone(2));
  EXPECT_EQ(Done(2).file, nullptr);
  EXPECT_EQ(Done(2).error, "the analyzer could not write all of its export");
  Grow(1);
  exports_.Request(3, DisplayBase::Decimal);
  ASSERT_TRUE(WaitForDone(3));
  EXPECT_EQ(Contents(*Done(3).file), "0,0\n");
}

// An export nobody waits for, or that the run's own export needs out of the way, or that the
// viewer's end interrupts, stops at its next line instead of writing the rest.
TEST_F(ViewerExportsTest, AbandonedHeldAndStoppedExportsAreCancelled) {
  Grow(20000);
  results_.slow_export = true;  // 20 s for a whole export
  exports_.Start();

  exports_.Request(1, DisplayBase::Decimal);
  exports_.Request(2, DisplayBase::Decimal);
  WaitForExportBegun(1);
  exports_.Abandon(1);
  exports_.Request(3, DisplayBase::Binary);
  exports_.Abandon(2);  // the last one waiting for it
  WaitForExportBegun(2);
  EXPECT_LT(results_.lines_exported, 20000u);
  EXPECT_EQ(DoneCount(), 0u);

  // The binary export, held, is begun again when let go.
  exports_.Hold(true);
  std::this_thread::sleep_for(20ms);
  EXPECT_LT(results_.lines_exported, 20000u);
  EXPECT_EQ(results_.exports_begun, 2);
  results_.slow_export = false;
  exports_.Hold(false);
  ASSERT_TRUE(WaitForDone(1));
  EXPECT_EQ(results_.exports_begun, 3);
  EXPECT_EQ(results_.lines_exported, 20000u);
  EXPECT_NE(Done(3).file, nullptr);

  results_.slow_export = true;
  exports_.Request(4, DisplayBase::Hexadecimal);
  WaitForExportBegun(4);
  exports_.Stop();
  EXPECT_LT(results_.lines_exported, 20000u);
  EXPECT_EQ(DoneCount(), 1u);
}

}  // namespace
