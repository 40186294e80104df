#pragma once

#include <string>
#include <string_view>

// ASCII letter case, as analyzer-host compares names and units: "Count On" is "count on", "NS" is
// "ns". Bytes outside A-Z are left as they are, whatever the locale, so that UTF-8 names pass
// through unchanged.
class TextCase {
 public:
  static char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

  static std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
      c = Lower(c);
    return lower;
  }

  // Whether `a` and `b` are the same text but for the case of ASCII letters.
  static bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
  }

  // Whether `part` occurs in `text` but for the case of ASCII letters; an empty part always does.
  static bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
    if (part.size() > text.size()) return false;
    for (size_t at = 0; at + part.size() <= text.size(); ++at) {
      if (SameIgnoringCase(text.substr(at, part.size()), part)) return true;
    }
    return false;
  }
};
