#pragma once

#include <string>
#include <string_view>

// ASCII blanks around what a user or a file wrote: " 2ms ", "samplerate = 1m\r". Bytes outside
// ASCII are never blanks, so that UTF-8 text passes through unchanged.
class TextBlanks {
 public:
  static constexpr std::string_view kBlanks = " \t\r\n\f\v";

  // `text` without the blanks at either end.
  static std::string Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return "";
    return std::string(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
  }
};
