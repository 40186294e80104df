#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AnalyzerResults.h"

// Results made by hand: frames added and committed at once; the bubble texts of a frame are its
// value in the radix asked for, or the alternatives given with SetTexts().
class ListResults : public AnalyzerResults {
 public:
  void Add(uint64_t start, uint64_t end, uint64_t value);
  // Every frame's bubble texts from now on, longest first.
  void SetTexts(std::vector<std::string> texts) { texts_ = std::move(texts); }

  void MakeBubbleText(uint64_t frame_index, Channel& channel, DisplayBase display_base) override;
  void WriteExportFile(const char*, DisplayBase, uint32_t) override {}
  void MakeFrameTableText(uint64_t, DisplayBase) override {}
  void MakePacketTableText(uint64_t, DisplayBase) override {}
  void MakeTransactionTableText(uint64_t, DisplayBase) override {}

  uint64_t bubble_calls = 0;

 private:
  std::vector<std::string> texts_;
};
