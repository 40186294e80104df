#pragma once

#include <cstdint>

#include <AnalyzerResults.h>
#include <AnalyzerTypes.h>
#include <Channel.h>

class Analyzer;
class EdgetallyAnalyzerSettings;

// The frames of one run as the host sees them: every text shows the count a frame carries, and
// the export writes each frame's start time and count as a line of text/CSV.
class EdgetallyAnalyzerResults : public AnalyzerResults {
 public:
  // Both are borrowed from the analyzer that creates the results and outlives them; of the
  // analyzer the results need only what the host's Analyzer base offers.
  EdgetallyAnalyzerResults(EdgetallyAnalyzerSettings* analyzer_settings, Analyzer* owner);
  ~EdgetallyAnalyzerResults() override;

  // One text: the frame's count in the chosen radix. The channel is not looked at.
  void MakeBubbleText(uint64_t frame_index, Channel& channel, DisplayBase display_base) override;
  // "Time [s],Value", then one line per frame. A file that cannot be opened or written is
  // reported through the host's assertion service and ends the export.
  void WriteExportFile(const char* file, DisplayBase display_base,
                       uint32_t export_type_user_id) override;
  // The same text as the bubble.
  void MakeFrameTableText(uint64_t frame_index, DisplayBase display_base) override;
  // "not supported": the analyzer has no packets or transactions.
  void MakePacketTableText(uint64_t packet_id, DisplayBase display_base) override;
  void MakeTransactionTableText(uint64_t transaction_id, DisplayBase display_base) override;

  EdgetallyAnalyzerResults(const EdgetallyAnalyzerResults&) = delete;
  EdgetallyAnalyzerResults& operator=(const EdgetallyAnalyzerResults&) = delete;

 private:
  [[maybe_unused]] EdgetallyAnalyzerSettings* settings;  // borrowed; kept, not read here
  Analyzer* analyzer;  // borrowed; the export asks it for trigger and rate
};
