/*
 * Stores hand-made frames and answers requests for their bubble texts, from the preset
 * alternatives if there are some and otherwise from the frame's value, counting each request.
 */
#include "ListResults.h"

#include "AnalyzerHelpers.h"
#include "Frame.h"

void ListResults::Add(uint64_t start, uint64_t end, uint64_t value) {
  Frame frame;
  frame.start_sample = start;
  frame.end_sample = end;
  frame.value = value;
  AddFrame(frame);
  CommitResults();
}

void ListResults::MakeBubbleText(uint64_t frame_index, Channel&, DisplayBase display_base) {
  ++bubble_calls;
  // Results are added to a list, so strings of the frame asked for before must go first.
  ClearResultStrings();
  if (!texts_.empty()) {
    for (const std::string& text : texts_)
      AddResultString(text.c_str());
    return;
  }
  char buffer[128];
  AnalyzerHelpers::GetNumberString(GetFrame(frame_index).value, display_base, 8, buffer,
                                   sizeof buffer);
  AddResultString(buffer);
}
