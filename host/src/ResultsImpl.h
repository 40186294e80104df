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

// Marks the calling thread as in a Make...Text call of these results, for as long as it lives:
// the result strings the analyzer clears and adds meanwhile are `strings`, the call's own.
class TextCallScope {
 public:
  TextCallScope(const AnalyzerResults::Impl& impl, std::vector<std::string>& strings);
  ~TextCallScope();
  TextCallScope(const TextCallScope&) = delete;
  TextCallScope& operator=(const TextCallScope&) = delete;

  // The call's strings when it is one of these results, else null.
  std::vector<std::string>* StringsOf(const AnalyzerResults::Impl& impl) const {
    return impl_ == &impl ? &strings_ : nullptr;
  }

 private:
  const AnalyzerResults::Impl* impl_;
  std::vector<std::string>& strings_;
  const TextCallScope* outer_;  // the call this one runs inside, if any
};

}  // namespace host_detail

struct AnalyzerResults::Impl {
  // The storage the results' inline AddFrame encodes into; the count and the writer's place live
  // in the results.
  host_detail::FrameStore frames;

  std::mutex bubble_mutex;
  std::vector<Channel> bubble_channels;

  // Each Make...Text call has strings of its own, held by its thread's TextCallScope, so text
  // calls on several threads at once do not meet. The result strings are refused outside such a
  // call (an export's, say); the first refusal is reported, once per results object.
  std::atomic<bool> strings_refusal_reported{false};

  // The current export. Exports are serialised with export_mutex, not with the text calls.
  std::mutex export_mutex;
  const host::ExportProgress* progress = nullptr;
  host::ExportReport report;
  std::atomic<bool> cancel{false};
};
