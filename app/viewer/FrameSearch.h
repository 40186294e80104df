#pragma once

#include <cstdint>
#include <string>

#include "AnalyzerResults.h"
#include "AnalyzerTypes.h"

// The search of the frames table: the next frame one of whose table texts equals a value.
// A search looks at a bounded number of frames per call, so that every answer of the viewer
// stays short however many frames there are; the page goes on from where the last call ended.
class FrameSearch {
 public:
  struct Result {
    int64_t found = -1;     // the frame found, or -1
    uint64_t next = 0;      // with none found: where to go on (the committed frames' count once
                            // all of them were looked at)
    bool finished = false;  // none found and no frame left to look at
  };

  // Looks at the committed frames from `from` on, at most `budget` of them (at least 1), for one
  // whose table text in `radix` equals `value`: as written, or as the same number however it is
  // spelt (in hex "3E7", "3e7", "0x3e7" and "0x03E7" are one; 0x and 0b in any radix). Asks the
  // results through the host's text calls.
  static Result Next(AnalyzerResults& results, const std::string& value, uint64_t from,
                     DisplayBase radix, uint64_t budget);

  // Frames looked at per call: about 20 ms here.
  static constexpr uint64_t kBudget = 100000;
};
