#pragma once

#include <atomic>
#include <cstdint>

#include "AnalyzerResults.h"

// Results made by hand, as a counting analyzer makes them: each frame's bubble and table text is
// its value in the radix asked for; the export writes "start,value" lines, reporting progress
// after each and stopping when told to cancel, as a real analyzer does.
class CountResults : public AnalyzerResults {
 public:
  // Adds and commits one frame.
  void Add(uint64_t start, uint64_t end, uint64_t value);

  void MakeBubbleText(uint64_t frame_index, Channel& channel, DisplayBase display_base) override;
  void WriteExportFile(const char* file, DisplayBase display_base, uint32_t) override;
  void MakeFrameTableText(uint64_t frame_index, DisplayBase display_base) override;
  void MakePacketTableText(uint64_t, DisplayBase) override {}
  void MakeTransactionTableText(uint64_t, DisplayBase) override {}

  std::atomic<int> exports_begun{0};
  std::atomic<uint64_t> lines_exported{0};  // by the last export, when it returned
  // Set: each line of an export takes a millisecond, so that a test can catch one under way.
  std::atomic<bool> slow_export{false};
};
