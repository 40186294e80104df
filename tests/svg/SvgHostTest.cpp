/*
 * Runs the analyzer-host program through the shell and checks its exit status, its standard error
 * and the files it writes. Each test gets a temporary folder of its own, which holds the pictures,
 * the exports and the captured errors and is removed afterwards. A test builds its arguments,
 * usually from ExampleRun(), calls Run(), and then picks the picture apart with SvgInspect.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SvgInspect.h"

// analyzer-host --svg as a user runs it, on the example capture.
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kExample = std::string(EXAMPLES_DIR) + "/clock_reset.vcd";

// A file that cannot be opened reads as an empty string, so a missing picture shows up as failed
// expectations on its contents.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Makes one shell word of any text. Nothing is special between single quotes except the quote
// itself, so that one closes the word, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

class SvgHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/svg-host-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + Quoted(folder_)).c_str()); }

  // Runs the program with `arguments`; its exit status, and its standard error in errors_.
  int Run(const std::vector<std::string>& arguments) {
    std::string command = Quoted(ANALYZER_HOST);
    // The arguments hold spaces, as in "Count pulses on=clk", so each is quoted to reach the
    // program whole.
    for (const std::string& argument : arguments)
      command += " " + Quoted(argument);
    // The shell empties the file on each run, so errors_ holds the messages of the latest run
    // only.
    command += " -q 2> " + Quoted(folder_ + "/errors.txt");
    const int status = std::system(command.c_str());
    errors_ = ReadFile(folder_ + "/errors.txt");
    // A program ended by a signal has no exit status; -1 matches none that a test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<std::string> ExampleRun(const std::string& svg) const {
    return {kExample,        "--set",     "Count pulses on=clk",
            "--set",         "Reset=rst", "--set",
            "Reset on=High", "--svg",     svg};
  }

  static std::vector<std::string> BubbleTexts(const std::string& svg) {
    std::vector<std::string> texts;
    for (const auto& text : SvgInspect::Texts(SvgInspect::Group(svg, "bubble-texts"))) {
      texts.push_back(text.text);
    }
    return texts;
  }

  std::string folder_;
  std::string errors_;
};

TEST_F(SvgHostTest, TheExamplePictureShowsTheExportedCounts) {
  const std::string svg_path = folder_ + "/example.svg";
  const std::string csv_path = folder_ + "/example.csv";
  std::vector<std::string> arguments = ExampleRun(svg_path);
  arguments.insert(arguments.end(), {"--export", csv_path});
  ASSERT_EQ(Run(arguments), 0) << errors_;
  const std::string svg = ReadFile(svg_path);

  // The whole example is 45 frames, fewer than the default 50: a box for each, up to the next
  // one's start. The count 8 lasts one sample before the reset clears it, and the first count,
  // 0, five samples up to the first rising edge: both too narrow for their text at this scale.
  std::istringstream csv(ReadFile(csv_path));
  std::string line;
  // The first line holds the column headings and is not a frame.
  std::getline(csv, line);
  std::vector<std::string> wide_counts;
  size_t frames = 0;
  while (std::getline(csv, line)) {
    ++frames;
    // What follows the first comma is the count.
    const std::string count = line.substr(line.find(',') + 1);
    if (count != "8" && frames > 1) wide_counts.push_back(count);
  }
  ASSERT_EQ(frames, 45u);
  // Compared in order, so a missing, extra or misplaced text fails, not just a wrong one.
  EXPECT_EQ(BubbleTexts(svg), wide_counts);
  const std::vector<SvgInspect::Box> boxes = SvgInspect::Rects(SvgInspect::Group(svg, "bubbles"));
  EXPECT_EQ(boxes.size(), frames);
  // Neighbours share their boundary sample, and their boxes do not overlap.
  for (size_t i = 1; i < boxes.size(); ++i)
    EXPECT_LE(boxes[i - 1].x + boxes[i - 1].width, boxes[i].x + 1e-6) << i;
  // Count on and Prescaler are not among the arguments, so the title must show their defaults too.
  // The escapes are the UTF-8 bytes of a middle dot.
  EXPECT_THAT(svg, HasSubstr("<title>Edgetally \xC2\xB7 Count pulses on: clk \xC2\xB7 Reset: rst "
                             "\xC2\xB7 Count on: Rising edge \xC2\xB7 Reset on: High \xC2\xB7 "
                             "Prescaler: 1</title>"));
  // Frames are numbered from 0, so the last of 45 is 44.
  EXPECT_THAT(svg, HasSubstr("frames 0 to 44 of 45"));
  EXPECT_THAT(svg, HasSubstr(">clk</text>"));
  EXPECT_THAT(svg, HasSubstr(">rst</text>"));
}

TEST_F(SvgHostTest, AWindowInSecondsZoomsIn) {
  // 70 us to 90 us: the end of the first eight pulses, the one-sample count 8 and the reset.
  const std::string svg_path = folder_ + "/zoom.svg";
  std::vector<std::string> arguments = ExampleRun(svg_path);
  arguments.insert(arguments.end(), {"--window", "70us:90us", "--radix", "hex"});
  ASSERT_EQ(Run(arguments), 0) << errors_;
  const std::string svg = ReadFile(svg_path);
  // Here the one-sample count 8 has its text, which the picture of the whole example has no room
  // for.
  EXPECT_THAT(BubbleTexts(svg), ElementsAre("0x07", "0x08", "0x00", "0x01"));
  // At 1 MHz a microsecond is one sample, so the window is 70 to 90; its end is exclusive, which
  // makes 89 the last sample shown.
  EXPECT_THAT(svg, HasSubstr("samples 70 to 89 of 401 at 1 MHz"));
  EXPECT_THAT(svg, HasSubstr(">80 \xC2\xB5s</text>"));
}

TEST_F(SvgHostTest, ASimulatedCaptureIsDrawnToo) {
  const std::string svg_path = folder_ + "/simulated.svg";
  ASSERT_EQ(Run({"--simulate", "1000", "--sample-rate", "1000", "--set", "Count pulses on=D0",
                 "--svg", svg_path}),
            0)
      << errors_;
  const std::string svg = ReadFile(svg_path);
  EXPECT_THAT(BubbleTexts(svg), ElementsAre("0", "1", "2", "3", "4"));
  EXPECT_THAT(svg, HasSubstr(">D0</text>"));
}

// A window that cannot be used ends with status 2, and a picture that cannot be written with
// status 1. The messages are compared whole, so any further line on standard error fails the test.
TEST_F(SvgHostTest, MistakesAreReportedAndLeaveNoPicture) {
  const std::string svg_path = folder_ + "/never.svg";
  const struct {
    std::vector<std::string> extra;
    std::string svg;
    int status;
    std::string error;
  } cases[] = {
      {{"--window", "abc"},
       svg_path,
       2,
       "analyzer-host: --window \"abc\": expected START:END in samples (1000:5000) or in "
       "seconds with a unit (2ms:5ms)\n"},
      {{"--window", "5ms:2ms"},
       svg_path,
       2,
       "analyzer-host: --window \"5ms:2ms\": the start must come before the end\n"},
      {{"--window", "5000:6000"},
       svg_path,
       2,
       "analyzer-host: --window \"5000:6000\": no sample of the capture (0 to 400) lies in the "
       "window\n"},
      {{},
       folder_ + "/missing/picture.svg",
       1,
       "analyzer-host: " + folder_ + "/missing/picture.svg: No such file or directory\n"},
      {{}, folder_, 1, "analyzer-host: " + folder_ + ": Is a directory\n"},
  };
  for (const auto& c : cases) {
    // Apart from the window or the path under test the arguments are those of a run that succeeds,
    // so the error can only come from that one change.
    std::vector<std::string> arguments = ExampleRun(c.svg);
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(Run(arguments), c.status) << c.error;
    EXPECT_EQ(errors_, c.error);
  }
  // The three window cases share this path, so the check covers all of them.
  EXPECT_NE(access(svg_path.c_str(), F_OK), 0) << "no picture is left behind";

  // The window itself is valid here; what is refused is giving it without --svg.
  EXPECT_EQ(Run({kExample, "--window", "1:2"}), 2);
  EXPECT_EQ(errors_,
            "analyzer-host: --window picks the part of the capture --svg draws; give "
            "--svg too\n");
}

}  // namespace
