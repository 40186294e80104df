/*
 * Lets the host ask an analyzer's results for display texts, exports and frame lookups. The text
 * calls open a TextCallScope on a local vector, run the analyzer's virtual-style method inside it
 * and hand back what was gathered. RunExport does the same for a file, with progress, cancellation
 * and assertion messages tied to that one run. Frame reads and searches stay below the committed
 * count, as the frame store requires.
 */
#include "host/ResultsAccess.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "AssertDispatch.h"
#include "HostAccess.h"
#include "ResultsImpl.h"

namespace host {

namespace {

// The scope must be open before the call and refers to texts, which is therefore declared first
// and outlives it.
template <typename Call>
std::vector<std::string> Texts(AnalyzerResults& results, Call call) {
  std::vector<std::string> texts;
  const host_detail::TextCallScope in_call(HostAccess::Of(results), texts);
  call();
  return texts;
}

}  // namespace

std::vector<std::string> MakeBubbleText(AnalyzerResults& results, uint64_t frame_index,
                                        const Channel& channel, DisplayBase display_base) {
  // The analyzer gets a copy, so the caller's const channel cannot change through the argument.
  Channel argument = channel;
  return Texts(results, [&] { results.MakeBubbleText(frame_index, argument, display_base); });
}

std::vector<std::string> MakeFrameTableText(AnalyzerResults& results, uint64_t frame_index,
                                            DisplayBase display_base) {
  return Texts(results, [&] { results.MakeFrameTableText(frame_index, display_base); });
}

uint64_t MakeFrameTableRows(AnalyzerResults& results, uint64_t first, uint64_t count,
                            DisplayBase display_base, const FrameTableRow& row) {
  const uint64_t committed = results.GetNumFrames();
  if (first >= committed) return 0;
  // Compares by subtraction because first + count could wrap: with 100 committed, first 10 and a
  // huge count, 90 is less than count and the end is 100.
  const uint64_t end = committed - first < count ? committed : first + count;
  AnalyzerResults::Impl& impl = HostAccess::Of(results);
  // The strings keep their room from row to row; a short text lives inside its string.
  std::vector<std::string> texts;
  const host_detail::TextCallScope in_call(impl, texts);
  // Each frame is decoded once: the analyzer's own read of it, right after the host's, finds it
  // where the thread's read left off.
  Frame frame;
  for (uint64_t i = first; i < end; ++i) {
    impl.frames.Read(i, frame);
    texts.clear();
    results.MakeFrameTableText(i, display_base);
    // The row that asks to stop counts as delivered: starting at 10 and stopping at 12 returns 3.
    if (!row(i, frame, texts)) return i + 1 - first;
  }
  return end - first;
}

std::vector<std::string> MakePacketTableText(AnalyzerResults& results, uint64_t packet_id,
                                             DisplayBase display_base) {
  return Texts(results, [&] { results.MakePacketTableText(packet_id, display_base); });
}

std::vector<std::string> MakeTransactionTableText(AnalyzerResults& results, uint64_t transaction_id,
                                                  DisplayBase display_base) {
  return Texts(results, [&] { results.MakeTransactionTableText(transaction_id, display_base); });
}

std::vector<Channel> GetBubbleChannels(const AnalyzerResults& results) {
  AnalyzerResults::Impl& impl = const_cast<AnalyzerResults::Impl&>(HostAccess::Of(results));
  std::lock_guard<std::mutex> lock(impl.bubble_mutex);
  // The copy is made while the lock is still held, so the caller gets a list that later changes do
  // not touch.
  return impl.bubble_channels;
}

ExportReport RunExport(AnalyzerResults& results, const std::string& file, DisplayBase display_base,
                       uint32_t export_id, const ExportProgress& progress) {
  AnalyzerResults::Impl& impl = HostAccess::Of(results);
  std::lock_guard<std::mutex> lock(impl.export_mutex);
  // Cleared under the export lock, so a cancel left from an earlier export does not stop this one.
  impl.cancel.store(false, std::memory_order_relaxed);
  impl.report = ExportReport{};
  impl.progress = &progress;
  struct Reset {
    // Progress points at the caller's object, so it is cleared on every way out, exceptions
    // included. Being declared after the lock, this runs before the mutex is released.
    AnalyzerResults::Impl& impl;
    ~Reset() { impl.progress = nullptr; }
  } reset{impl};
  host_detail::AssertCollector reported;
  errno = 0;  // what the host's own calls left there is no cause of the export's failure
  results.WriteExportFile(file.c_str(), display_base, export_id);
  ExportReport report = impl.report;
  report.error = reported.FirstError();
  report.reported = reported.Take();
  return report;
}

// Takes no lock: RunExport holds the export mutex throughout, so waiting for it would delay the
// cancel until the export was over.
void CancelExport(AnalyzerResults& results) {
  HostAccess::Of(results).cancel.store(true, std::memory_order_relaxed);
}

uint64_t FindFrameStartingFrom(const AnalyzerResults& results, uint64_t low, uint64_t high,
                               uint64_t sample) {
  high = std::min(high, results.GetNumFrames());
  // FindStart computes high - 1 and needs a non-empty range. High is already clamped here, so with
  // 50 frames and a high of 80 a search that finds nothing returns 50.
  if (low >= high) return high;
  return HostAccess::Of(results).frames.FindStart(low, high, sample);
}

uint64_t FrameStorageBytes(const AnalyzerResults& results) {
  return HostAccess::Of(results).frames.EncodedBytes();
}

}  // namespace host
