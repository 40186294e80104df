/*
 * Copies frames, in index order, into plain values that tests can compare and print. GoogleTest
 * finds PrintTo() by its name and the namespace of Step, so both must stay as they are.
 */
#include "Steps.h"

namespace edgetally_test {

void PrintTo(const Step& step, std::ostream* out) {
  *out << "[" << step.start << ", " << step.end << "] " << step.value;
}

Step StepOf(const Frame& frame) {
  return {frame.start_sample, frame.end_sample, frame.value};
}

std::vector<Step> StepsOf(const AnalyzerResults& results) {
  std::vector<Step> steps;
  const uint64_t count = results.GetNumFrames();
  steps.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i)
    steps.push_back(StepOf(results.GetFrame(i)));
  return steps;
}

}  // namespace edgetally_test
