/*
 * Turns hand-made frames into text: Add commits each frame at once, bubbles and the table share
 * one formatter, and the export walks the committed frames until the last one or a cancel.
 */
#include "CountResults.h"

#include <chrono>
#include <fstream>
#include <thread>

#include "AnalyzerHelpers.h"
#include "Frame.h"

void CountResults::Add(uint64_t start, uint64_t end, uint64_t value) {
  Frame frame;
  frame.start_sample = start;
  frame.end_sample = end;
  frame.value = value;
  AddFrame(frame);
  CommitResults();
}

void CountResults::MakeBubbleText(uint64_t frame_index, Channel&, DisplayBase display_base) {
  MakeFrameTableText(frame_index, display_base);
}

void CountResults::MakeFrameTableText(uint64_t frame_index, DisplayBase display_base) {
  ClearResultStrings();
  char text[128];
  AnalyzerHelpers::GetNumberString(GetFrame(frame_index).value, display_base, 8, text, sizeof text);
  AddResultString(text);
}

void CountResults::WriteExportFile(const char* file, DisplayBase display_base, uint32_t) {
  ++exports_begun;
  std::ofstream out(file);
  // Read once, so frames committed after this point are left out of this export.
  const uint64_t frames = GetNumFrames();
  uint64_t written = 0;
  for (uint64_t i = 0; i < frames; ++i) {
    char text[128];
    AnalyzerHelpers::GetNumberString(GetFrame(i).value, display_base, 8, text, sizeof text);
    out << GetFrame(i).start_sample << ',' << text << '\n';
    ++written;
    if (slow_export) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (UpdateExportProgressAndCheckForCancel(i, frames)) break;
  }
  // Stored once, after the loop, so a reader sees the earlier export's count until this one ends.
  // The line just written before a cancel is included.
  lines_exported = written;
}
