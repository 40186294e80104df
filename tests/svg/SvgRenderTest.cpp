/*
 * Takes a small capture through the whole chain: the fixtures make the picture, it is written as
 * SVG, rsvg-convert turns the SVG into a PNG, and a Python script prints the PNG's size, number of
 * colours and the colours at two points. The SVG is also read back to choose the first point, so
 * that it falls inside a bubble wherever the layout puts it. The files of these steps share one
 * temporary folder, which goes away with the test.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ListResults.h"
#include "SvgFixtures.h"
#include "SvgInspect.h"

namespace {

// A folder of its own for the files of one test, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp writes the final name over the six X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/svg-render-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }

 private:
  // Stays empty when mkdtemp fails; the destructor then runs no command.
  std::string path_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The picture of a small capture, with names that need escaping, as rsvg-convert draws it.
TEST(SvgRenderTest, ARendererDrawsThePicture) {
  // CMake leaves a value ending in NOTFOUND for a program it did not find.
  if (std::string(RSVG_CONVERT).find("NOTFOUND") != std::string::npos ||
      std::string(PYTHON3).empty()) {
    GTEST_SKIP() << "rsvg-convert or python3 is missing; scripts/install-deps.sh installs them";
  }
  const TempFolder folder;
  ASSERT_FALSE(folder.path().empty());

  std::vector<uint64_t> clock;
  for (uint64_t s = 5; s < 400; s += 5)
    clock.push_back(s);
  const auto capture =
      svg_test::MakeCapture({{svg_test::kClock, "clk <0> & \"b\xFF\"", false, clock},
                             {svg_test::kReset, "rst", true, {200, 260}}},
                            400);
  ListResults results;
  for (uint64_t k = 0; k < 40; ++k)
    results.Add(10 * k, 10 * k + 9, 100 + k);
  SvgPicture picture = svg_test::MakePicture(*capture, &results, 0, 400);
  picture.title = "Edgetally \xC2\xB7 <test> & more";
  const std::string svg = svg_test::Render(picture);

  const std::string svg_path = folder.path() + "/picture.svg";
  const std::string png_path = folder.path() + "/picture.png";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the converter opens it.
  std::ofstream(svg_path, std::ios::binary) << svg;
  const std::string render = std::string("'") + RSVG_CONVERT + "' -o '" + png_path + "' '" +
                             svg_path + "' 2> '" + folder.path() + "/errors.txt'";
  ASSERT_EQ(std::system(render.c_str()), 0) << ReadFile(folder.path() + "/errors.txt");

  // Look at a bubble's inside (clear of its text) and at the page's corner.
  const auto boxes = SvgInspect::Rects(SvgInspect::Group(svg, "bubbles"));
  ASSERT_FALSE(boxes.empty());
  // SVG units are taken as PNG pixels one to one; 4 pixels in from the left edge, at half height,
  // misses the centred text.
  const int box_x = static_cast<int>(std::lround(boxes[0].x + 4));
  const int box_y = static_cast<int>(std::lround(boxes[0].y + boxes[0].height / 2));
  const std::string info_path = folder.path() + "/info.txt";
  const std::string inspect = std::string("'") + PYTHON3 + "' '" + PNG_INFO + "' '" + png_path +
                              "' " + std::to_string(box_x) + "," + std::to_string(box_y) +
                              " 2,2 > '" + info_path + "'";
  ASSERT_EQ(std::system(inspect.c_str()), 0);

  std::istringstream info(ReadFile(info_path));
  int width = 0;
  int height = 0;
  int colours = 0;
  std::string bubble;
  std::string corner;
  info >> width >> height >> colours >> bubble >> corner;
  EXPECT_EQ(width, 1200);
  EXPECT_GT(height, 200);
  EXPECT_GT(colours, 20) << "a picture, not a blank page";
  EXPECT_EQ(bubble, "#0072b2") << "the bubble's fill";
  EXPECT_EQ(corner, "#15171c") << "the background";
}

}  // namespace
