/*
 * Formats stored frames as text for the host. Bubbles and frame table rows share one path that
 * clears the old result strings and adds the frame's value in the requested display base; the
 * export writes the same number as a CSV column beside the pulse's start time. Packet and
 * transaction rows just clear the strings, so they show no text.
 */
#include "PulseWidthAnalyzerResults.h"

#include <fstream>

#include <Analyzer.h>
#include <AnalyzerHelpers.h>
#include <Frame.h>

namespace {

constexpr uint32_t kTextSize = 64;

}  // namespace

PulseWidthAnalyzerResults::PulseWidthAnalyzerResults(Analyzer* owner) : analyzer(owner) {}

PulseWidthAnalyzerResults::~PulseWidthAnalyzerResults() = default;

void PulseWidthAnalyzerResults::AddWidthText(uint64_t frame_index, DisplayBase display_base) {
  // Without this the text would join strings left by an earlier call.
  ClearResultStrings();
  char text[kTextSize];
  AnalyzerHelpers::GetNumberString(GetFrame(frame_index).value, display_base, 32, text, kTextSize);
  AddResultString(text);
}

void PulseWidthAnalyzerResults::MakeBubbleText(uint64_t frame_index, Channel& /*channel*/,
                                               DisplayBase display_base) {
  AddWidthText(frame_index, display_base);
}

void PulseWidthAnalyzerResults::MakeFrameTableText(uint64_t frame_index, DisplayBase display_base) {
  AddWidthText(frame_index, display_base);
}

void PulseWidthAnalyzerResults::WriteExportFile(const char* file, DisplayBase display_base,
                                                uint32_t /*export_type_user_id*/) {
  std::ofstream out(file);
  out << "Start [s],Width [samples]\n";
  const uint64_t frame_count = GetNumFrames();
  for (uint64_t i = 0; i < frame_count; ++i) {
    const Frame frame = GetFrame(i);
    char time[kTextSize];
    char width[kTextSize];
    // Counted from the trigger sample, so a pulse that starts before it gets a negative time.
    AnalyzerHelpers::GetTimeString(frame.start_sample, analyzer->GetTriggerSample(),
                                   analyzer->GetSampleRate(), time, kTextSize);
    AnalyzerHelpers::GetNumberString(frame.value, display_base, 32, width, kTextSize);
    out << time << ',' << width << '\n';
    // Asked once the line for frame i is out, so a cancel keeps that line and those before it.
    if (UpdateExportProgressAndCheckForCancel(i, frame_count)) break;
  }
  if (!out) AnalyzerHelpers::Assert("PulseWidthAnalyzer: could not write the export");
}

void PulseWidthAnalyzerResults::MakePacketTableText(uint64_t /*packet_id*/,
                                                    DisplayBase /*display_base*/) {
  ClearResultStrings();
}

void PulseWidthAnalyzerResults::MakeTransactionTableText(uint64_t /*transaction_id*/,
                                                         DisplayBase /*display_base*/) {
  ClearResultStrings();
}
