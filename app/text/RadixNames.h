#pragma once

#include <string_view>

#include "AnalyzerTypes.h"

// The names of the display radixes as the command line (--radix) and the viewer's requests take
// them, one table for both.
class RadixNames {
 public:
  // The choices, for messages: "dec, hex, bin, ascii or asciihex".
  static constexpr const char* kChoices = "dec, hex, bin, ascii or asciihex";

  // The radix named `text` (exactly, in lower case); false, leaving `radix` alone, for another.
  static bool Parse(std::string_view text, DisplayBase& radix) {
    for (const Entry& entry : kEntries) {
      if (text == entry.name) {
        radix = entry.radix;
        return true;
      }
    }
    return false;
  }

  // The name of `radix`; "dec" for one without a name of its own.
  static const char* Name(DisplayBase radix) {
    for (const Entry& entry : kEntries) {
      if (radix == entry.radix) return entry.name;
    }
    return "dec";
  }

 private:
  struct Entry {
    const char* name;
    DisplayBase radix;
  };
  static constexpr Entry kEntries[] = {{"dec", DisplayBase::Decimal},
                                       {"hex", DisplayBase::Hexadecimal},
                                       {"bin", DisplayBase::Binary},
                                       {"ascii", DisplayBase::ASCII},
                                       {"asciihex", DisplayBase::AsciiHex}};
};
