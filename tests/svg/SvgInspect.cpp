/*
 * Pulls coordinates and texts out of a picture by matching strings and regular expressions instead
 * of parsing XML. It therefore relies on the exact order of attributes that the patterns spell
 * out, and an element written otherwise is passed over without an error. Group() and Paths()
 * narrow a picture down to the pieces that the other methods measure.
 */
#include "SvgInspect.h"

#include <regex>

namespace {

// The patterns accept any run of digits, dots and minus signs; std::stod throws if such a run does
// not begin with a number.
double Number(const std::string& text) {
  return std::stod(text);
}

}  // namespace

// Joins the contents of all groups whose class is exactly `name`, or gives "" if there are none.
// Each ends at the first </g>, so a group with another nested in it would be cut short.
std::string SvgInspect::Group(const std::string& svg, const std::string& name) {
  std::string contents;
  const std::string open = "<g class=\"" + name + "\"";
  for (size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
    const size_t body = svg.find('>', at) + 1;
    contents += svg.substr(body, svg.find("</g>", body) - body);
  }
  return contents;
}

std::vector<SvgInspect::Box> SvgInspect::Rects(const std::string& text) {
  static const std::regex rect(
      "<rect x=\"([-0-9.]+)\" y=\"([-0-9.]+)\" width=\"([-0-9.]+)\" height=\"([-0-9.]+)\"");
  std::vector<Box> boxes;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), rect); it != std::sregex_iterator();
       ++it) {
    boxes.push_back({Number((*it)[1]), Number((*it)[2]), Number((*it)[3]), Number((*it)[4])});
  }
  return boxes;
}

// Entities such as &amp; are returned as written, and a text with an element inside it is not
// matched.
std::vector<SvgInspect::Text> SvgInspect::Texts(const std::string& text) {
  static const std::regex element("<text x=\"([-0-9.]+)\"[^>]*>([^<]*)</text>");
  std::vector<Text> texts;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), element);
       it != std::sregex_iterator(); ++it) {
    texts.push_back({Number((*it)[1]), (*it)[2]});
  }
  return texts;
}

std::vector<std::string> SvgInspect::Paths(const std::string& svg, const std::string& name) {
  std::vector<std::string> paths;
  const std::string open = "<path class=\"" + name + "\" d=\"";
  for (size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
    const size_t d = at + open.size();
    paths.push_back(svg.substr(d, svg.find('"', d) - d));
  }
  return paths;
}

// An edge is a horizontal run followed by a vertical one. "M0 20H50V5H100" gives the single edge
// (50, 5), since nothing vertical follows H100; for the same path Start() gives (0, 20) and EndX()
// gives 100.
std::vector<std::pair<double, double>> SvgInspect::Edges(const std::string& d) {
  static const std::regex edge("H([-0-9.]+)V([-0-9.]+)");
  std::vector<std::pair<double, double>> edges;
  for (auto it = std::sregex_iterator(d.begin(), d.end(), edge); it != std::sregex_iterator();
       ++it) {
    edges.emplace_back(Number((*it)[1]), Number((*it)[2]));
  }
  return edges;
}

std::pair<double, double> SvgInspect::Start(const std::string& d) {
  static const std::regex start("^M([-0-9.]+) ([-0-9.]+)");
  std::smatch match;
  // A path without a leading move gives -1 for both.
  if (!std::regex_search(d, match, start)) return {-1, -1};
  return {Number(match[1]), Number(match[2])};
}

double SvgInspect::EndX(const std::string& d) {
  const size_t h = d.rfind('H');
  return h == std::string::npos ? -1 : Number(d.substr(h + 1));
}

std::vector<double> SvgInspect::TextYs(const std::string& svg, const std::string& name) {
  // Built on each call because it depends on `name`, which is read as part of the pattern.
  const std::regex element("<text class=\"" + name + "\" x=\"[-0-9.]+\" y=\"([-0-9.]+)\"");
  std::vector<double> ys;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element);
       it != std::sregex_iterator(); ++it) {
    ys.push_back(Number((*it)[1]));
  }
  return ys;
}

std::vector<std::pair<double, double>> SvgInspect::Bands(const std::string& d) {
  // A band is a closed rectangle, reported as its left and right x: "M10 0H30V20H10Z" gives (10,
  // 30).
  static const std::regex band("M([-0-9.]+) [-0-9.]+H([-0-9.]+)V[-0-9.]+H[-0-9.]+Z");
  std::vector<std::pair<double, double>> bands;
  for (auto it = std::sregex_iterator(d.begin(), d.end(), band); it != std::sregex_iterator();
       ++it) {
    bands.emplace_back(Number((*it)[1]), Number((*it)[2]));
  }
  return bands;
}
