#include "CountResults.h"

#include <fstream>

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
  std::ofstream out(file);
  const uint64_t frames = GetNumFrames();
  for (uint64_t i = 0; i < frames; ++i) {
    char text[128];
    AnalyzerHelpers::GetNumberString(GetFrame(i).value, display_base, 8, text, sizeof text);
    out << GetFrame(i).start_sample << ',' << text << '\n';
  }
}
