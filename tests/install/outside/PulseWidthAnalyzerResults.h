#pragma once

#include <cstdint>

#include <AnalyzerResults.h>
#include <AnalyzerTypes.h>
#include <Channel.h>

class Analyzer;

// One frame per high pulse; its value is the pulse's width in samples.
class PulseWidthAnalyzerResults : public AnalyzerResults {
 public:
  explicit PulseWidthAnalyzerResults(Analyzer* owner);
  ~PulseWidthAnalyzerResults() override;

  void MakeBubbleText(uint64_t frame_index, Channel& channel, DisplayBase display_base) override;
  // "Start [s],Width [samples]", then one line per pulse.
  void WriteExportFile(const char* file, DisplayBase display_base,
                       uint32_t export_type_user_id) override;
  void MakeFrameTableText(uint64_t frame_index, DisplayBase display_base) override;
  void MakePacketTableText(uint64_t packet_id, DisplayBase display_base) override;
  void MakeTransactionTableText(uint64_t transaction_id, DisplayBase display_base) override;

 private:
  void AddWidthText(uint64_t frame_index, DisplayBase display_base);

  Analyzer* analyzer;  // borrowed: the export asks it for trigger and rate
};
