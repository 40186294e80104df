#include "AnalyzerResults.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "AssertDispatch.h"
#include "ResultsImpl.h"

namespace {

// The Make...Text call this thread is in, if any. The library is loaded with the program, never
// opened later, so on ELF this is reached without a call.
#if defined(__ELF__)
__attribute__((tls_model("initial-exec")))
#endif
thread_local const host_detail::TextCallScope* text_call = nullptr;

// The result strings of the host's Make...Text call of these results on this thread; null, and
// reported once, outside one.
std::vector<std::string>* CallStrings(AnalyzerResults::Impl& impl, const char* what) {
  if (text_call != nullptr) {
    if (std::vector<std::string>* strings = text_call->StringsOf(impl)) return strings;
  }
  if (!impl.strings_refusal_reported.exchange(true, std::memory_order_relaxed))
    host_detail::DispatchAssert(std::string(what) +
                                " outside a Make...Text call of the host is ignored");
  return nullptr;
}

}  // namespace

host_detail::TextCallScope::TextCallScope(const AnalyzerResults::Impl& impl,
                                          std::vector<std::string>& strings)
    : impl_(&impl), strings_(strings), outer_(text_call) {
  text_call = this;
}

host_detail::TextCallScope::~TextCallScope() {
  text_call = outer_;
}

AnalyzerResults::AnalyzerResults() : impl_(new Impl) {}
AnalyzerResults::~AnalyzerResults() {
  delete impl_;
}

uint64_t AnalyzerResults::AddFrameToNewBlock(const Frame& frame) {
  write_ = impl_->frames.StartBlock(write_, frame.start_sample);
  block_left_ = frame_code::kBlockFrames;
  // What a block's first frame is predicted from (FrameCode.h).
  last_ = Frame();
  last_.start_sample = frame.start_sample;
  last_.end_sample = frame.start_sample;
  return AddFrame(frame);
}

Frame AnalyzerResults::GetFrame(uint64_t frame_index) const {
  Frame frame;
  if (!impl_->frames.ReadCommitted(frame_index, committed_, frame)) {
    const uint64_t committed = committed_.load(std::memory_order_acquire);
    throw std::out_of_range("frame " + std::to_string(frame_index) + " is not committed (" +
                            std::to_string(committed) + " frames are)");
  }
  return frame;
}

void AnalyzerResults::AddChannelBubblesWillAppearOn(const Channel& channel) {
  std::lock_guard<std::mutex> lock(impl_->bubble_mutex);
  auto& channels = impl_->bubble_channels;
  if (std::find(channels.begin(), channels.end(), channel) == channels.end())
    channels.push_back(channel);
}

void AnalyzerResults::ClearResultStrings() {
  if (std::vector<std::string>* strings = CallStrings(*impl_, "ClearResultStrings"))
    strings->clear();
}

void AnalyzerResults::AddResultString(const char* str1, const char* str2, const char* str3,
                                      const char* str4, const char* str5, const char* str6) {
  std::vector<std::string>* const strings = CallStrings(*impl_, "AddResultString");
  if (strings == nullptr) return;
  // One part is the common case: the string is made straight from it.
  if (str2 == nullptr && str3 == nullptr && str4 == nullptr && str5 == nullptr && str6 == nullptr) {
    strings->emplace_back(str1 != nullptr ? str1 : "");
    return;
  }
  std::string text;
  for (const char* part : {str1, str2, str3, str4, str5, str6})
    if (part != nullptr) text += part;
  strings->push_back(std::move(text));
}

bool AnalyzerResults::UpdateExportProgressAndCheckForCancel(uint64_t completed_frames,
                                                            uint64_t total_frames) {
  Impl& impl = *impl_;
  ++impl.report.progress_reports;
  if (impl.progress != nullptr && *impl.progress &&
      (*impl.progress)(completed_frames, total_frames))
    impl.cancel.store(true, std::memory_order_relaxed);
  const bool cancel = impl.cancel.load(std::memory_order_relaxed);
  if (cancel) impl.report.cancelled = true;
  return cancel;
}
