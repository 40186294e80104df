#pragma once

#include <string>
#include <utility>
#include <vector>

// Reads back the parts of a picture SvgWriter made, found by their class attribute.
class SvgInspect {
 public:
  struct Box {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
  };
  struct Text {
    double x = 0;
    std::string text;  // as written, escaped
  };

  // What lies between <g class="name" ...> and its </g>, concatenated over all such groups.
  static std::string Group(const std::string& svg, const std::string& name);
  // The <rect> elements of a text.
  static std::vector<Box> Rects(const std::string& text);
  // The <text> elements of a text with their x.
  static std::vector<Text> Texts(const std::string& text);
  // The d attributes of every <path class="name">.
  static std::vector<std::string> Paths(const std::string& svg, const std::string& name);
  // Every edge of a trace path ("...H x V y..."), in order: its x and the y it goes to.
  static std::vector<std::pair<double, double>> Edges(const std::string& d);
  // Where a path starts (its first "M x y") and the x it ends at (its last "H x").
  static std::pair<double, double> Start(const std::string& d);
  static double EndX(const std::string& d);
  // The y of every <text class="name"> element.
  static std::vector<double> TextYs(const std::string& svg, const std::string& name);
  // The left and right of every band rectangle of a band path ("M x y H x V y H x Z").
  static std::vector<std::pair<double, double>> Bands(const std::string& d);
};
