#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "AnalyzerResults.h"
#include "FrameStore.h"
#include "host/ResultsAccess.h"

namespace host_detail {

// Marks the calling thread as the one in a Make...Text call of these results, for as long as it
// lives; the caller holds their text_mutex.
class TextCallScope {
 public:
  explicit TextCallScope(const AnalyzerResults::Impl& impl);
  ~TextCallScope();
  TextCallScope(const TextCallScope&) = delete;
  TextCallScope& operator=(const TextCallScope&) = delete;

 private:
  const AnalyzerResults::Impl* outer_;  // the call this one runs inside, if any
};

}  // namespace host_detail

struct AnalyzerResults::Impl {
  // The storage the results' inline AddFrame encodes into; the count and the writer's place live
  // in the results.
  host_detail::FrameStore frames;

  std::mutex bubble_mutex;
  std::vector<Channel> bubble_channels;

  // Texts of the current Make...Text call; the host serialises those calls with text_mutex, and
  // the thread of the one that runs holds a TextCallScope. The result strings are refused
  // elsewhere: an export runs beside text calls, so its strings would race with theirs. The
  // first refusal is reported, once per results object.
  std::mutex text_mutex;
  std::vector<std::string> strings;
  std::atomic<bool> strings_refusal_reported{false};

  // The current export. Exports are serialised with export_mutex, not with the text calls.
  std::mutex export_mutex;
  const host::ExportProgress* progress = nullptr;
  host::ExportReport report;
  std::atomic<bool> cancel{false};
};
