#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "AnalyzerExport.h"
#include "AnalyzerResults.h"

namespace host {

// The host's questions to a results object. Each text call runs the analyzer's slot and returns
// the alternatives it added, longest first as the analyzer gave them. Any thread may ask, several
// at once: each call has result strings of its own, and the analyzer's text slots only read its
// frames and settings. Text calls may run while the worker adds frames and while an export of the
// same object runs on another thread (RunExport does not wait for them, nor they for it).

ANALYZER_EXPORT std::vector<std::string> MakeBubbleText(AnalyzerResults& results,
                                                        uint64_t frame_index,
                                                        const Channel& channel,
                                                        DisplayBase display_base);
ANALYZER_EXPORT std::vector<std::string> MakeFrameTableText(AnalyzerResults& results,
                                                            uint64_t frame_index,
                                                            DisplayBase display_base);
ANALYZER_EXPORT std::vector<std::string> MakePacketTableText(AnalyzerResults& results,
                                                             uint64_t packet_id,
                                                             DisplayBase display_base);
ANALYZER_EXPORT std::vector<std::string> MakeTransactionTableText(AnalyzerResults& results,
                                                                  uint64_t transaction_id,
                                                                  DisplayBase display_base);

// What MakeFrameTableRows hands on for each frame: its index, the frame, and the texts the
// analyzer added for its row (none, or alternatives), valid until the callback returns. Returning
// false ends the batch after this row.
using FrameTableRow =
    std::function<bool(uint64_t index, const Frame& frame, const std::vector<std::string>& texts)>;

// The rows of the frame table for the committed frames from `first` on, at most `count` of them, in
// order: row() for each, on the calling thread, until it returns false. Returns how many rows it
// handed on (none past the committed count, which it reads once). The batch is one text call that
// copies no text, so a row costs the analyzer's slot and no allocation when its texts are short;
// batches of one results object on several threads run side by side.
ANALYZER_EXPORT uint64_t MakeFrameTableRows(AnalyzerResults& results, uint64_t first,
                                            uint64_t count, DisplayBase display_base,
                                            const FrameTableRow& row);

// The channels the analyzer named with AddChannelBubblesWillAppearOn, in order, without repeats.
ANALYZER_EXPORT std::vector<Channel> GetBubbleChannels(const AnalyzerResults& results);

// Called with each progress report of an export; returning true asks the export to cancel (the
// analyzer sees it at its next UpdateExportProgressAndCheckForCancel).
using ExportProgress = std::function<bool(uint64_t completed_frames, uint64_t total_frames)>;

struct ExportReport {
  uint64_t progress_reports = 0;  // how often the analyzer reported progress
  bool cancelled = false;         // the analyzer was told to cancel
  // What the analyzer reported through AnalyzerHelpers::Assert during the export (a file it
  // could not write, say), in order. These messages do not reach the assert handler.
  std::vector<std::string> reported;
  // errno as the analyzer left it at its first report: the cause of the write that failed
  // (ENOSPC for a full disk), or 0 when none was set during the export.
  int error = 0;
};

// Runs the analyzer's WriteExportFile on the calling thread. Exports of one results object are
// serialised with each other, not with the text calls.
ANALYZER_EXPORT ExportReport RunExport(AnalyzerResults& results, const std::string& file,
                                       DisplayBase display_base, uint32_t export_id,
                                       const ExportProgress& progress = {});

// Any thread, also from a signal-safe context: the running (or next) export is told to cancel at
// its next progress report. RunExport clears the request when it starts.
ANALYZER_EXPORT void CancelExport(AnalyzerResults& results);

// Any thread: the first of the committed frames low to high - 1 whose start is at or after
// `sample`, or `high` when none is; their starts must not decrease. Finds the block of frames by
// their first starts and decodes only that one.
ANALYZER_EXPORT uint64_t FindFrameStartingFrom(const AnalyzerResults& results, uint64_t low,
                                               uint64_t high, uint64_t sample);

// Any thread: the bytes the frames added so far take in their store (their codes and the index of
// their blocks, not the room reserved beyond them), to within a block's 2.4 KB: the block being
// filled is counted at the most it may take.
ANALYZER_EXPORT uint64_t FrameStorageBytes(const AnalyzerResults& results);

}  // namespace host
