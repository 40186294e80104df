/*
 * Builds a finished capture from start levels and transition positions, so a test can write its
 * input as plain numbers.
 */
#include "ScriptedAnalyzer.h"

namespace host_test {

std::shared_ptr<host::CaptureData> MakeCapture(uint64_t length, const std::vector<Line>& lines) {
  auto capture = std::make_shared<host::CaptureData>();
  for (size_t i = 0; i < lines.size(); ++i)
    capture->AddChannel(Digital(static_cast<uint32_t>(i)), lines[i].initial,
                        "D" + std::to_string(i));
  // Index i works here because channels were added in this order.
  for (size_t i = 0; i < lines.size(); ++i)
    for (uint64_t t : lines[i].transitions)
      capture->AppendTransition(i, t);
  capture->Finish(length);
  return capture;
}

}  // namespace host_test
