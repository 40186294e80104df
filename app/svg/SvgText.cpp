/*
 * Makes text and numbers fit for an SVG file. Escape and Width both step through text with
 * Utf8Length and both take a byte it rejects as one character, so a width measured on the raw text
 * matches what Escape puts out.
 */
#include "SvgText.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

// Length of the valid UTF-8 sequence that starts at text[i], or 0 when it is not one (overlong
// forms, surrogates and code points above U+10FFFF included).
size_t Utf8Length(const std::string& text, size_t i) {
  // Plain char may be signed, which would make bytes from 0x80 up negative and pass the ASCII test
  // below.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint32_t code = 0;
  // The smallest code point that needs the sequence's length; anything below it is an overlong
  // form, such as C0 80 for 0.
  uint32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1Fu;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0Fu;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07u;
    minimum = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C2 B5 gives 2, then (2 << 6) | 0x35 = 0xB5.
    code = (code << 6) | (byte(i + k) & 0x3Fu);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  // U+FFFE and U+FFFF are not XML characters either.
  if (code == 0xFFFE || code == 0xFFFF) return 0;
  return length;
}

}  // namespace

std::string SvgText::Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    const size_t length = Utf8Length(text, i);
    if (length == 0) {
      out += '?';
      // Only the bad byte is skipped, so a valid character right after it survives.
      ++i;
      continue;
    }
    if (length > 1) {
      out.append(text, i, length);
      i += length;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += '?';
        } else {
          out += c;
        }
    }
    ++i;
  }
  return out;
}

std::string SvgText::Number(double value) {
  const long long hundredths = std::llround(value * 100.0);
  // Tiny negative values end here too: -0.004 gives "0", not "-0".
  if (hundredths == 0) return "0";
  std::string out = hundredths < 0 ? "-" : "";
  // Negating in unsigned arithmetic is defined even for the lowest long long.
  const unsigned long long magnitude = hundredths < 0
                                           ? 0ull - static_cast<unsigned long long>(hundredths)
                                           : static_cast<unsigned long long>(hundredths);
  out += std::to_string(magnitude / 100);
  const unsigned long long fraction = magnitude % 100;
  if (fraction != 0) {
    out += '.';
    // The tens digit is written even when it is 0: 0.05 has fraction 5 and gives "0.05", while
    // 12.5 has 50 and gives "12.5".
    out += static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0) out += static_cast<char>('0' + fraction % 10);
  }
  return out;
}

double SvgText::Width(const std::string& text, double font_size) {
  size_t characters = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8Length(text, i);
    i += length == 0 ? 1 : length;
    ++characters;
  }
  return static_cast<double>(characters) * kMonospaceAdvance * font_size;
}
