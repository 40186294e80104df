#pragma once

#include <string>

#include "AnalyzerSettings.h"
#include "host/CaptureData.h"

// The title line of a picture: the analyzer's name and its settings as the dialog shows them.
class SvgTitle {
 public:
  // "Edgetally · Count pulses on: clk · Reset: none · Count on: Rising edge · ...": each widget
  // in dialog order as "title: value", titles without their trailing blanks or colon. A channel
  // shows its name in `capture` (its number when the capture has no such channel, "none" when
  // none is chosen), a list its entry's text, an integer its value.
  static std::string Make(const std::string& analyzer_name, const AnalyzerSettings& settings,
                          const host::CaptureData& capture);
};
