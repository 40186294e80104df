#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AnalyzerResults.h"
#include "FrameStore.h"
#include "host/ResultsAccess.h"

struct AnalyzerResults::Impl {
  // The storage the results' inline AddFrame encodes into; the count and the writer's place live
  // in the results.
  host_detail::FrameStore frames;

  std::mutex bubble_mutex;
  std::vector<Channel> bubble_channels;

  // Texts of the current Make...Text call; the host serialises those calls with text_mutex, and
  // text_thread names the thread of the one that runs (no thread between calls). The result
  // strings are refused elsewhere: an export runs beside text calls, so its strings would race
  // with theirs. The first refusal is reported, once per results object.
  std::mutex text_mutex;
  std::vector<std::string> strings;
  std::atomic<std::thread::id> text_thread{};
  std::atomic<bool> strings_refusal_reported{false};

  // The current export. Exports are serialised with export_mutex, not with the text calls.
  std::mutex export_mutex;
  const host::ExportProgress* progress = nullptr;
  host::ExportReport report;
  std::atomic<bool> cancel{false};
};
