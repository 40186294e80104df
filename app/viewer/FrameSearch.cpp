#include "FrameSearch.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "host/ResultsAccess.h"

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// A whole number as a radix writes it or a user types it: the radix's digits in either case,
// leading zeros allowed, or with 0x or 0b for hex or binary whatever the radix. Nothing for
// other text (an ASCII character, a sign, blanks), which is then matched as it is written.
std::optional<uint64_t> ReadNumber(std::string_view text, DisplayBase radix) {
  uint64_t base = radix == DisplayBase::Binary                                          ? 2
                  : radix == DisplayBase::Hexadecimal || radix == DisplayBase::AsciiHex ? 16
                                                                                        : 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) {
    base = 2;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    const uint64_t digit = static_cast<uint64_t>(DigitValue(c));
    if (digit >= base || value > (UINT64_MAX - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

}  // namespace

FrameSearch::Result FrameSearch::Next(AnalyzerResults& results, const std::string& value,
                                      uint64_t from, DisplayBase radix, uint64_t budget) {
  Result result;
  const uint64_t frames = results.GetNumFrames();
  const uint64_t stop =
      from >= frames ? frames : from + std::min(frames - from, std::max<uint64_t>(budget, 1));
  const std::optional<uint64_t> number = ReadNumber(value, radix);
  if (from < stop) {
    host::MakeFrameTableRows(results, from, stop - from, radix,
                             [&](uint64_t i, const Frame&, const std::vector<std::string>& texts) {
                               const bool equal = std::any_of(
                                   texts.begin(), texts.end(), [&](const std::string& text) {
                                     if (text == value) return true;
                                     return number && ReadNumber(text, radix) == number;
                                   });
                               if (equal) result.found = static_cast<int64_t>(i);
                               return !equal;
                             });
  }
  if (result.found >= 0) {
    result.next = static_cast<uint64_t>(result.found) + 1;
    return result;
  }
  result.next = std::max(stop, from);
  result.finished = stop >= frames;
  return result;
}
