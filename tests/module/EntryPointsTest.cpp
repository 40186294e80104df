#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include "ModuleTestSupport.h"
#include "host/AnalyzerDriver.h"
#include "host/CaptureData.h"

namespace edgetally_test {
namespace {

using ::testing::ElementsAre;

TEST(EntryPoints, NameIsTheSameThroughTheModuleAndTheSlot) {
  EXPECT_STREQ(Module().GetAnalyzerName(), "Edgetally");
  host::AnalyzerPtr analyzer = NewAnalyzer();
  ASSERT_NE(analyzer, nullptr);
  EXPECT_STREQ(analyzer->GetAnalyzerName(), "Edgetally");
  EXPECT_EQ(analyzer->GetMinimumSampleRateHz(), 1u);
  EXPECT_FALSE(analyzer->NeedsRerun());
}

TEST(EntryPoints, DestroyingNullDoesNothing) {
  Module().DestroyAnalyzer(nullptr);
}

TEST(EntryPoints, NewAnalyzerRegistersItsSettingsAndNoResults) {
  host::AnalyzerPtr analyzer = NewAnalyzer();
  host::AnalyzerDriver driver(*analyzer);
  EXPECT_NE(driver.GetSettings(), nullptr);
  EXPECT_EQ(driver.GetResults(), nullptr);
}

// The module shows the host its three C entry points and the analyzer class with its
// constructor, destructor and slots (and, with the class, its vtable and type information);
// nothing of its settings, results, simulator or helpers, and no library template code.
// Read from the ELF dynamic symbol table; the Windows build checks its DLL's export table with
// objdump -p instead (tests/windows).
#if defined(__linux__)
TEST(EntryPoints, ExportsOnlyTheEntryPointsAndTheAnalyzerClass) {
  const std::string command =
      std::string(EDGETALLY_NM) + " -D --defined-only --demangle '" + EDGETALLY_MODULE_PATH + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr) << command;
  std::set<std::string> symbols;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    // "<address> <type> <name>"; the name may hold blanks.
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t type_at = text.find(' ');
    if (type_at == std::string::npos || type_at + 3 > text.size()) continue;
    symbols.insert(text.substr(type_at + 3));
  }
  ASSERT_EQ(pclose(pipe), 0) << command;
  // Symbols the linker itself defines in some toolchains' outputs.
  for (const char* linker : {"_init", "_fini", "__bss_start", "_edata", "_end"})
    symbols.erase(linker);

  const std::set<std::string> expected = {
      "CreateAnalyzer",
      "DestroyAnalyzer",
      "GetAnalyzerName",
      "EdgetallyAnalyzer::EdgetallyAnalyzer()",
      "EdgetallyAnalyzer::~EdgetallyAnalyzer()",
      "EdgetallyAnalyzer::WorkerThread()",
      "EdgetallyAnalyzer::GenerateSimulationData(unsigned long, unsigned int, "
      "SimulationChannelDescriptor**)",
      "EdgetallyAnalyzer::GetMinimumSampleRateHz()",
      "EdgetallyAnalyzer::GetAnalyzerName() const",
      "EdgetallyAnalyzer::NeedsRerun()",
      "vtable for EdgetallyAnalyzer",
      "typeinfo for EdgetallyAnalyzer",
      "typeinfo name for EdgetallyAnalyzer",
  };
  EXPECT_EQ(symbols, expected);
}
#endif

// Analyzers are destroyed while their worker waits for live data, while it is busy, and when it
// never ran; the worker is stopped before anything it uses is freed (the sanitizer builds report
// any access to freed memory).
TEST(Lifetime, DestroyingAnAnalyzerThatNeverRan) {
  host::AnalyzerPtr analyzer = NewAnalyzer();
  ASSERT_NE(analyzer, nullptr);
  analyzer.reset();
}

TEST(Lifetime, DestroyingAnAnalyzerWhoseWorkerWaitsForData) {
  host::AnalyzerPtr analyzer = NewAnalyzer();
  ASSERT_TRUE(Apply(SettingsOf(*analyzer), Choices{}));
  auto capture = std::make_shared<host::CaptureData>();
  capture->AddChannel(kClock, kBitLow, "clock");
  for (uint64_t sample = 1; sample < 100; ++sample)
    capture->AppendTransition(0, sample);
  capture->Publish(100);  // live: more may come, so the worker waits at sample 99

  host::AnalyzerDriver driver(*analyzer);
  driver.SetSampleRate(1000);
  driver.SetCapture(capture);
  driver.Start();
  // The 50th frame ends at the last rising edge; the worker then waits for data.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (driver.Progress() < 99 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(driver.Progress(), 99u);
  EXPECT_EQ(driver.State(), host::RunState::Running);
  ASSERT_NE(driver.GetResults(), nullptr);
  EXPECT_EQ(driver.GetResults()->GetNumFrames(), 50u);

  analyzer.reset();
}

TEST(Lifetime, DestroyingAnAnalyzerWhoseWorkerIsBusy) {
  host::AnalyzerPtr analyzer = NewAnalyzer();
  ASSERT_TRUE(Apply(SettingsOf(*analyzer), Choices{kClock, kReset, 0, 1, 3}));
  auto capture = std::make_shared<host::CaptureData>();
  capture->AddChannel(kClock, kBitLow, "clock");
  capture->AddChannel(kReset, kBitLow, "reset");
  constexpr uint64_t kLength = 2'000'000;
  for (uint64_t sample = 1; sample < kLength; ++sample)
    capture->AppendTransition(0, sample);
  capture->Finish(kLength);

  host::AnalyzerDriver driver(*analyzer);
  driver.SetSampleRate(1000);
  driver.SetCapture(capture);
  driver.Start();
  while (driver.Progress() == 0 && driver.State() == host::RunState::Running)
    std::this_thread::yield();

  analyzer.reset();
}

TEST(Lifetime, EachRunStartsAfreshWithNewResults) {
  host::AnalyzerPtr analyzer = NewAnalyzer();
  ASSERT_TRUE(Apply(SettingsOf(*analyzer), Choices{}));
  host::AnalyzerDriver driver(*analyzer);
  const auto capture = CaptureFromLevels({"0101010"});

  ASSERT_EQ(RunToEnd(driver, capture), host::RunState::OutOfData);
  const AnalyzerResults* first = driver.GetResults();
  ASSERT_EQ(RunToEnd(driver, capture), host::RunState::OutOfData);
  EXPECT_NE(driver.GetResults(), first);
  EXPECT_THAT(StepsOf(driver), ElementsAre(Step{0, 1, 0}, Step{1, 3, 1}, Step{3, 5, 2}));
}

TEST(Lifetime, RunWithoutAClockChannelEndsWithoutFrames) {
  host::AnalyzerPtr analyzer = NewAnalyzer();  // the clock is still unassigned
  host::AnalyzerDriver driver(*analyzer);
  EXPECT_EQ(RunToEnd(driver, CaptureFromLevels({"0101010"})), host::RunState::Failed);
  ASSERT_NE(driver.GetResults(), nullptr);
  EXPECT_EQ(driver.GetResults()->GetNumFrames(), 0u);
}

}  // namespace
}  // namespace edgetally_test
