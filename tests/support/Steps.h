#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "AnalyzerResults.h"
#include "Frame.h"

// The frames of a run as a table of steps, for tests that compare whole runs.
namespace edgetally_test {

// One frame as the worker built it: where the count held and what it was.
struct Step {
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t value = 0;
  bool operator==(const Step& other) const {
    return start == other.start && end == other.end && value == other.value;
  }
  bool operator!=(const Step& other) const { return !(*this == other); }
};
// "[start, end] value", in test output.
void PrintTo(const Step& step, std::ostream* out);

Step StepOf(const Frame& frame);
// Every committed frame of `results`.
std::vector<Step> StepsOf(const AnalyzerResults& results);

}  // namespace edgetally_test
