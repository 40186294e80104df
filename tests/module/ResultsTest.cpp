/*
 * Checks the text the module makes from its frames: bubbles, table rows and the exported file. The
 * text tests share one long run per suite, since they read the results without changing them,
 * while an export test runs its own analyzer over a short clock line, exports through the host and
 * compares the file, the progress reports or the reported errors with what is expected. The
 * failure cases use paths that cannot be opened or written and expect one message from the export
 * itself and none through the assertion handler.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AssertRecorder.h"
#include "ModuleTestSupport.h"
#include "host/AnalyzerDriver.h"
#include "host/ResultsAccess.h"

namespace edgetally_test {
namespace {

using ::testing::ElementsAre;

// One run over a clock with 301 rising edges: frame i carries the count i.
class ResultTextTest : public ::testing::Test {
 protected:
  // Runs once per test suite. FrameTextTest inherits it and so makes a run of its own; the static
  // pointers can be shared because one suite is torn down before the next is set up.
  static void SetUpTestSuite() {
    analyzer_ = new host::AnalyzerPtr(NewAnalyzer());
    ASSERT_TRUE(Apply(SettingsOf(**analyzer_), Choices{}));
    driver_ = new host::AnalyzerDriver(**analyzer_);
    // The clock starts low and toggles at samples 1 to 602, so it rises at 1, 3, ... 601: 301
    // frames with the counts 0 to 300.
    ASSERT_EQ(RunToEnd(*driver_, ToggleEverySample(602)), host::RunState::OutOfData);
    ASSERT_EQ(driver_->GetResults()->GetNumFrames(), 301u);
  }
  static void TearDownTestSuite() {
    // The driver goes first because it was built on the analyzer.
    delete driver_;
    delete analyzer_;
  }
  static AnalyzerResults& Results() { return *driver_->GetResults(); }

  static host::AnalyzerPtr* analyzer_;
  static host::AnalyzerDriver* driver_;
};

host::AnalyzerPtr* ResultTextTest::analyzer_ = nullptr;
host::AnalyzerDriver* ResultTextTest::driver_ = nullptr;

struct TextCase {
  uint64_t frame;
  DisplayBase base;
  const char* text;
};

void PrintTo(const TextCase& c, std::ostream* out) {
  *out << "frame " << c.frame << " base " << static_cast<int>(c.base);
}

class FrameTextTest : public ResultTextTest, public ::testing::WithParamInterface<TextCase> {};

// Bubble and table row give the same single text: the whole count, formatted by the host with
// 8 data bits, never masked to them.
TEST_P(FrameTextTest, BubbleAndTableShowTheCount) {
  const TextCase& c = GetParam();
  EXPECT_THAT(host::MakeBubbleText(Results(), c.frame, kClock, c.base), ElementsAre(c.text));
  EXPECT_THAT(host::MakeBubbleText(Results(), c.frame, kReset, c.base), ElementsAre(c.text));
  EXPECT_THAT(host::MakeFrameTableText(Results(), c.frame, c.base), ElementsAre(c.text));
}

// The value 5 shows the padding to 8 bits, 65 is the ASCII code of A, and 300 needs 9 bits: cut to
// 8 it would come out as 44, or 0x2C.
INSTANTIATE_TEST_SUITE_P(Texts, FrameTextTest,
                         ::testing::Values(TextCase{0, DisplayBase::Decimal, "0"},
                                           TextCase{5, DisplayBase::Hexadecimal, "0x05"},
                                           TextCase{5, DisplayBase::Binary, "0b00000101"},
                                           TextCase{65, DisplayBase::ASCII, "A"},
                                           TextCase{65, DisplayBase::AsciiHex, "A (0x41)"},
                                           TextCase{255, DisplayBase::Decimal, "255"},
                                           TextCase{300, DisplayBase::Decimal, "300"},
                                           TextCase{300, DisplayBase::Hexadecimal, "0x12C"}));

TEST_F(ResultTextTest, PacketsAndTransactionsAreNotSupported) {
  // The smallest, an ordinary and the largest id, as the answer must not depend on it.
  for (uint64_t id : {uint64_t{0}, uint64_t{7}, ~uint64_t{0}}) {
    EXPECT_THAT(host::MakePacketTableText(Results(), id, DisplayBase::Decimal),
                ElementsAre("not supported"));
    EXPECT_THAT(host::MakeTransactionTableText(Results(), id, DisplayBase::Hexadecimal),
                ElementsAre("not supported"));
  }
}

TEST_F(ResultTextTest, FrameThatIsNotCommittedIsTheHostsError) {
  EXPECT_THROW(host::MakeBubbleText(Results(), 301, kClock, DisplayBase::Decimal),
               std::out_of_range);
  EXPECT_THROW(host::MakeFrameTableText(Results(), 301, DisplayBase::Decimal), std::out_of_range);
}

// --- Export --------------------------------------------------------------------------------

std::string ReadFile(const std::string& path) {
  // Binary mode keeps the line ends as they are in the file, so that kEol is really compared.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) {
  // stat succeeds for folders and devices too, which the failure cases rely on.
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// The export writes in text mode: lines end in CR LF on Windows.
#if defined(_WIN32)
const char kEol[] = "\r\n";
#else
const char kEol[] = "\n";
#endif

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + kEol;
  return text;
}

using Progress = std::pair<uint64_t, uint64_t>;  // completed, total

class ExportTest : public ::testing::Test {
 protected:
  // Runs the analyzer over one clock line at 1 kHz with the trigger at sample 2: over "0101010"
  // the frames start at 0, 1 and 3.
  void RunOver(const std::string& clock) {
    ASSERT_TRUE(Apply(SettingsOf(*analyzer_), Choices{}));
    // At 1 kHz the frame starts 0, 1 and 3 become (0 - 2) / 1000 = -0.002, -0.001 and 0.001
    // seconds in the export.
    driver_.SetTriggerSample(2);
    ASSERT_EQ(RunToEnd(driver_, CaptureFromLevels({clock})), host::RunState::OutOfData);
  }
  AnalyzerResults& Results() { return *driver_.GetResults(); }

  std::string Path(const char* name) const {
    // The test's name is part of the file name, so tests that use the same short name do not touch
    // each other's file.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + "edgetally_" + test->name() + "_" + name;
  }

  host::AnalyzerPtr analyzer_ = NewAnalyzer();
  // Declared after analyzer_, since it is built from it and must be destroyed before it.
  host::AnalyzerDriver driver_{*analyzer_};
  std::vector<Progress> progress_;
  // Gives a callback that notes each report and answers true, meaning cancel, at cancel_at; the
  // default is a number no export here reaches, so nothing is cancelled. It captures this, so it
  // must not outlive the test.
  host::ExportProgress Record(uint64_t cancel_at = ~uint64_t{0}) {
    return [this, cancel_at](uint64_t done, uint64_t total) {
      progress_.emplace_back(done, total);
      return done == cancel_at;
    };
  }
};

TEST_F(ExportTest, NoFramesGiveTheHeaderOnly) {
  RunOver("0000000");
  const std::string path = Path("export.csv");
  const host::ExportReport report =
      host::RunExport(Results(), path, DisplayBase::Decimal, 0, Record());
  EXPECT_EQ(ReadFile(path), Lines({"Time [s],Value"}));
  EXPECT_EQ(report.progress_reports, 0u);
  std::remove(path.c_str());
}

TEST_F(ExportTest, OneLinePerFrameWithProgressAfterEach) {
  RunOver("0101010");
  const std::string path = Path("export.txt");
  const host::ExportReport report =
      host::RunExport(Results(), path, DisplayBase::Decimal, 0, Record());
  EXPECT_EQ(ReadFile(path), Lines({"Time [s],Value", "-0.002,0", "-0.001,1", "0.001,2"}));
  // The first number is the zero-based index of the frame just written, so three frames end at 2,
  // not 3.
  EXPECT_THAT(progress_, ElementsAre(Progress{0, 3}, Progress{1, 3}, Progress{2, 3}));
  EXPECT_FALSE(report.cancelled);
  std::remove(path.c_str());
}

TEST_F(ExportTest, ValuesInTheChosenRadixAndAnExistingFileReplaced) {
  RunOver("0101010");
  const std::string path = Path("export.csv");
  { std::ofstream(path) << "an older and much longer file that must not show through\n"; }
  // The old content is longer than the export, so leftovers would show if the file were not
  // truncated.
  host::RunExport(Results(), path, DisplayBase::Hexadecimal, 0);
  EXPECT_EQ(ReadFile(path), Lines({"Time [s],Value", "-0.002,0x00", "-0.001,0x01", "0.001,0x02"}));
  std::remove(path.c_str());
}

TEST_F(ExportTest, CancelAfterTheSecondLineKeepsTheLinesWritten) {
  RunOver("0101010");
  const std::string path = Path("export.csv");
  // Answers true at the report for frame 1, so frame 2 is not written.
  const host::ExportReport report =
      host::RunExport(Results(), path, DisplayBase::Decimal, 0, Record(1));
  EXPECT_TRUE(report.cancelled);
  EXPECT_EQ(report.progress_reports, 2u);
  EXPECT_EQ(ReadFile(path), Lines({"Time [s],Value", "-0.002,0", "-0.001,1"}));
  std::remove(path.c_str());
}

struct FailureCase {
  const char* name;
  std::string path;
  // Whether something exists at path afterwards; a missing folder must not be created.
  bool leaves_file;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class ExportFailureTest : public ExportTest, public ::testing::WithParamInterface<FailureCase> {};

// A file that cannot be opened or written is reported, naming it, and the export stops there.
// The report comes back with the export, not through the handler.
TEST_P(ExportFailureTest, IsReportedOnceAndEndsTheExport) {
  const FailureCase& c = GetParam();
  RunOver("0101010");
  AssertRecorder asserts;
  const host::ExportReport report =
      host::RunExport(Results(), c.path, DisplayBase::Decimal, 0, Record());
  EXPECT_THAT(report.reported, ElementsAre("Edgetally: could not write export file " + c.path));
  EXPECT_THAT(asserts.Messages(), ElementsAre());
  // Even the full disk, where opening works, must be noticed before the first progress report.
  EXPECT_EQ(report.progress_reports, 0u);
  EXPECT_EQ(Exists(c.path), c.leaves_file);
}

std::vector<FailureCase> FailureCases() {
  std::vector<FailureCase> cases = {
      {"MissingFolder", "/nonexistent-edgetally-folder/out.csv", false},
      {"Folder", "/", true},
  };
#if !defined(_WIN32)
  cases.push_back({"FullDisk", "/dev/full", true});  // opens, but every write fails
#endif
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Export, ExportFailureTest, ::testing::ValuesIn(FailureCases()),
                         CaseName());

}  // namespace
}  // namespace edgetally_test
