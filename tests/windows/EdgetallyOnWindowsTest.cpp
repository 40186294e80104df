// The Edgetally module as a Windows host uses it: EdgetallyAnalyzer.dll loaded by path with
// LoadLibrary through the host library's module loader, an analyzer made through the entry
// points, a capture analysed on the host's thread, and the results exported.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Analyzer.h"
#include "AnalyzerResults.h"
#include "AnalyzerSettingInterfaceChannel.h"
#include "AnalyzerSettings.h"
#include "Channel.h"
#include "Frame.h"
#include "host/AnalyzerDriver.h"
#include "host/AnalyzerModule.h"
#include "host/CaptureData.h"
#include "host/ResultsAccess.h"
#include "host/SettingsAccess.h"

namespace {

const Channel kClock{1, 0};

// The folder of this program, where the build puts every DLL, as a Windows path ending in "\".
std::string ProgramFolder() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, n);
  return folder.substr(0, folder.find_last_of("\\/") + 1);
}

std::string ModulePath() {
  return ProgramFolder() + "EdgetallyAnalyzer.dll";
}

TEST(WindowsModule, LoadsByPathAndUnloadsWhenDone) {
  const std::string path = ModulePath();
  ASSERT_EQ(GetModuleHandleA(path.c_str()), nullptr) << "loaded before the test";
  {
    host::AnalyzerModule module(path);
    EXPECT_EQ(module.Path(), path);
    EXPECT_NE(GetModuleHandleA(path.c_str()), nullptr);
    EXPECT_STREQ(module.GetAnalyzerName(), "Edgetally");

    host::AnalyzerPtr analyzer = host::MakeAnalyzer(module);
    ASSERT_NE(analyzer, nullptr);
    EXPECT_STREQ(analyzer->GetAnalyzerName(), module.GetAnalyzerName());
    EXPECT_EQ(analyzer->GetMinimumSampleRateHz(), 1u);
    EXPECT_FALSE(analyzer->NeedsRerun());
    module.DestroyAnalyzer(nullptr);
  }
  EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr) << "still loaded after the module's end";
}

// The reason comes from the system's message table, as one line without its final full stop.
TEST(WindowsModule, LoadFailureGivesThePathAndTheSystemsReason) {
  const std::string path = ProgramFolder() + "NoSuchAnalyzer.dll";
  try {
    host::AnalyzerModule module(path);
    FAIL() << "loaded a module that does not exist";
  } catch (const host::ModuleError& error) {
    const std::string text = error.what();
    const std::string prefix = "cannot load analyzer module " + path + ": ";
    ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
    const std::string reason = text.substr(prefix.size());
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
    EXPECT_NE(reason.back(), '.') << reason;
    EXPECT_NE(reason.back(), ' ') << reason;
  }
}

// The clock line 1.0, low at sample 0 and toggling at samples 1 to `transitions`; finished at
// `transitions + 1` samples, or left live with those samples published.
std::shared_ptr<host::CaptureData> ToggleEverySample(uint64_t transitions, bool finished) {
  auto capture = std::make_shared<host::CaptureData>();
  const size_t clock = capture->AddChannel(kClock, kBitLow, "Clock");
  for (uint64_t sample = 1; sample <= transitions; ++sample)
    capture->AppendTransition(clock, sample);
  if (finished)
    capture->Finish(transitions + 1);
  else
    capture->Publish(transitions + 1);
  return capture;
}

// One analyzer from the module, counting rising edges on kClock, and the host's driver for it.
class WindowsRun : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(analyzer, nullptr);
    AnalyzerSettings* settings = driver.GetSettings();
    ASSERT_NE(settings, nullptr);
    const std::vector<AnalyzerSettingInterface*> widgets = host::GetInterfaces(*settings);
    ASSERT_FALSE(widgets.empty());
    auto* clock = dynamic_cast<AnalyzerSettingInterfaceChannel*>(widgets.front());
    ASSERT_NE(clock, nullptr) << "the first widget is not the clock channel";
    clock->SetChannel(kClock);
    ASSERT_TRUE(settings->ApplyInterfaceValues()) << host::GetErrorText(*settings);
    driver.SetSampleRate(1000000);
  }

  // Starts a run on the capture and waits until the worker has reported `progress`.
  void StartAndWaitFor(std::shared_ptr<host::CaptureData> capture, uint64_t progress) {
    driver.SetCapture(std::move(capture));
    driver.Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (driver.Progress() < progress && driver.State() == host::RunState::Running &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(driver.Progress(), progress) << host::RunStateName(driver.State());
  }

  // The frames of the last run as (end sample, value).
  std::vector<std::pair<uint64_t, uint64_t>> Frames() const {
    std::vector<std::pair<uint64_t, uint64_t>> frames;
    const AnalyzerResults* results = driver.GetResults();
    if (results == nullptr) return frames;
    for (uint64_t i = 0; i < results->GetNumFrames(); ++i) {
      const Frame frame = results->GetFrame(i);
      frames.emplace_back(frame.end_sample, frame.value);
    }
    return frames;
  }

  host::AnalyzerModule module{ModulePath()};
  host::AnalyzerPtr analyzer = host::MakeAnalyzer(module);
  host::AnalyzerDriver driver{*analyzer};
};

// Both ways a run ends are a throw from Analyzer.dll through the worker's frames in the module
// back to the host's thread; with an unwinder of its own in each DLL this ends in terminate().
const std::vector<std::pair<uint64_t, uint64_t>> kRisingEdgesOfEightToggles = {
    {1, 0}, {3, 1}, {5, 2}, {7, 3}};

TEST_F(WindowsRun, EndOfTheCaptureEndsTheRunThroughTheModule) {
  driver.SetCapture(ToggleEverySample(8, true));
  driver.Start();
  EXPECT_EQ(driver.Wait(), host::RunState::OutOfData) << driver.EndReason();
  EXPECT_EQ(Frames(), kRisingEdgesOfEightToggles);
}

TEST_F(WindowsRun, StopEndsARunWaitingForData) {
  StartAndWaitFor(ToggleEverySample(8, false), 7);
  EXPECT_EQ(driver.Stop(), host::RunState::Stopped) << driver.EndReason();
  EXPECT_EQ(Frames(), kRisingEdgesOfEightToggles);
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A text-mode stream on Windows stores each line end as CR LF.
TEST_F(WindowsRun, ExportFileHasCarriageReturnLineFeedLineEnds) {
  driver.SetCapture(ToggleEverySample(8, true));
  driver.Start();
  ASSERT_EQ(driver.Wait(), host::RunState::OutOfData) << driver.EndReason();
  AnalyzerResults* results = driver.GetResults();
  ASSERT_NE(results, nullptr);

  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("edgetally-export-" + std::to_string(GetCurrentProcessId()) + ".csv");
  const host::ExportReport report =
      host::RunExport(*results, file.string(), DisplayBase::Decimal, 0);
  const std::string bytes = ReadBytes(file);
  std::filesystem::remove(file);

  EXPECT_EQ(report.progress_reports, 4u);
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t end = bytes.find('\n'); end != std::string::npos; end = bytes.find('\n', begin)) {
    ASSERT_GT(end, begin) << "empty line at byte " << end;
    ASSERT_EQ(bytes[end - 1], '\r') << "bare line feed at byte " << end;
    lines.push_back(bytes.substr(begin, end - 1 - begin));
    begin = end + 1;
  }
  EXPECT_EQ(begin, bytes.size()) << "the last line has no line end";
  ASSERT_EQ(lines.size(), 5u) << bytes;
  EXPECT_EQ(lines[0], "Time [s],Value");
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].find('\r'), std::string::npos) << lines[i];
    const size_t comma = lines[i].find(',');
    ASSERT_NE(comma, std::string::npos) << lines[i];
    EXPECT_EQ(lines[i].substr(comma + 1), std::to_string(i - 1)) << lines[i];
  }
}

}  // namespace
