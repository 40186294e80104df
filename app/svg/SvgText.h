#pragma once

#include <string>

// Text and numbers as they go into an SVG file: escaped for XML, free of the locale, and
// measured the way the picture lays them out.
class SvgText {
 public:
  // `text` as XML character data or attribute value: & < > " and ' escaped; bytes that are not
  // valid UTF-8 and control characters (tab, line feed and carriage return included) become '?',
  // so that any name a capture carries still gives a well-formed file.
  static std::string Escape(const std::string& text);

  // `value` rounded to two fraction digits, trailing zeros dropped ("12.5", "-3", "0.25"),
  // always with '.' as the decimal point.
  static std::string Number(double value);

  // The width in pixels of `text` in the picture's monospace font at `font_size` pixels: each
  // character (UTF-8 sequence) counts as one advance, slightly generous so that a text
  // measured to fit also fits with the common monospace fonts.
  static double Width(const std::string& text, double font_size);

  // What the picture's text lines put between their items: " · ".
  static constexpr const char* kSeparator = " \xC2\xB7 ";

  // Ratio of a monospace advance to the font size used by Width().
  static constexpr double kMonospaceAdvance = 0.62;
};
