/*
 * Holds the stricter word rules of the dump's body: which timestamps count as whole numbers, and
 * how a keyword is treated.
 */
#include "VcdLexer.h"

#include "TextNumbers.h"

bool VcdLexer::ParseTimestamp(std::string_view word, uint64_t& time, bool& fraction) {
  fraction = false;
  if (word.size() < 2 || word[0] != '#') return false;
  std::string_view digits = word.substr(1);
  const size_t dot = digits.find('.');
  if (dot != std::string_view::npos) {
    const std::string_view rest = digits.substr(dot + 1);
    if (rest.empty()) return false;
    for (char d : rest) {
      if (d < '0' || d > '9') return false;
      if (d != '0') fraction = true;
    }
    digits = digits.substr(0, dot);
  }
  // "#12.50" leaves the digits "12" but returns false with fraction set, which lets the caller
  // tell it from a malformed word such as "#12.", where fraction stays false.
  return TextNumbers::ParseUnsigned(digits, UINT64_MAX, time) && !fraction;
}

VcdLexer::BodyKeyword VcdLexer::OfBodyKeyword(std::string_view word) {
  // $end belongs here because $dumpvars opens no skipped section: classed as kSkipped, its closing
  // $end would make the reader skip up to the next $end.
  static constexpr std::string_view kValueKeywords[] = {"$end", "$dumpvars", "$dumpall", "$dumpon",
                                                        "$dumpoff"};
  static constexpr std::string_view kHeaderKeywords[] = {"$var", "$scope", "$upscope", "$timescale",
                                                         "$enddefinitions"};
  for (const std::string_view keyword : kValueKeywords) {
    if (word == keyword) return BodyKeyword::kValues;
  }
  for (const std::string_view keyword : kHeaderKeywords) {
    if (word == keyword) return BodyKeyword::kHeader;
  }
  return BodyKeyword::kSkipped;
}
