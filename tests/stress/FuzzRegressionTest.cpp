#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ArchiveCheck.h"
#include "SessionCheck.h"
#include "SettingsCheck.h"
#include "VcdCheck.h"
#include "VcdModelCheck.h"

// The fuzz targets' checked-in inputs, run through the same checks in the ordinary test suite
// (built with any compiler, no libFuzzer): the seed corpora, and every input a fuzzer found a
// fault with. Inputs under regressions/<target>/open/ show faults that are reported and not yet
// mended; they are left out here until they are, and then move up one folder.

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Inputs(const std::string& folder) {
  std::vector<fs::path> inputs;
  const fs::path dir = fs::path(EDGETALLY_FUZZ_DIR) / folder;
  if (!fs::is_directory(dir)) return inputs;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() != ".md")
      inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void CheckVcdInputs(const std::string& folder) {
  const std::vector<fs::path> inputs = Inputs(folder);
  for (const fs::path& input : inputs) {
    const std::string data = Contents(input);
    EXPECT_EQ(edgetally_fuzz::CheckVcd(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                       /*strict=*/true),
              "")
        << input.filename();
  }
}

// As the fuzz target does: cut at NUL bytes into up to four strings.
void CheckSettingsInputs(const std::string& folder) {
  edgetally_fuzz::LoadModule(EDGETALLY_MODULE_PATH);
  for (const fs::path& input : Inputs(folder)) {
    const std::string data = Contents(input);
    std::vector<std::string> texts(1);
    uint64_t seed = 0x9e3779b97f4a7c15ull;
    for (char c : data) {
      seed = (seed ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
      if (c != '\0') {
        texts.back() += c;
      } else if (texts.size() < 4) {
        texts.emplace_back();
      }
    }
    for (const std::string& text : texts)
      EXPECT_EQ(edgetally_fuzz::CheckArchive(text, seed), "") << input.filename();
    EXPECT_EQ(edgetally_fuzz::CheckLoadSettings(texts, seed), "") << input.filename();
  }
}

// The seeds are sessions as sigrok-cli writes them, and forms of them (stored, zip64) that
// libsigrok reads as well: each must pass.
TEST(FuzzInputs, SessionSeedsPassTheArchiveCheck) {
  const std::vector<fs::path> inputs = Inputs("corpus/session_archive_fuzzer");
  ASSERT_FALSE(inputs.empty());
  for (const fs::path& input : inputs) {
    const std::string data = Contents(input);
    bool passed = false;
    EXPECT_EQ(edgetally_fuzz::CheckSession(reinterpret_cast<const uint8_t*>(data.data()),
                                           data.size(), &passed),
              "")
        << input.filename();
    EXPECT_TRUE(passed) << input.filename();
  }
}

TEST(FuzzInputs, VcdSeedsReadCleanly) {
  ASSERT_FALSE(Inputs("corpus/vcd_reader_fuzzer").empty());
  CheckVcdInputs("corpus/vcd_reader_fuzzer");
}

TEST(FuzzInputs, VcdRegressionsReadCleanly) {
  ASSERT_FALSE(Inputs("regressions/vcd_reader_fuzzer").empty());
  CheckVcdInputs("regressions/vcd_reader_fuzzer");
}

TEST(FuzzInputs, ModelDumpsReadAsTheModelSays) {
  std::vector<fs::path> inputs = Inputs("corpus/vcd_model_fuzzer");
  ASSERT_FALSE(inputs.empty());
  for (const fs::path& input : Inputs("regressions/vcd_model_fuzzer"))
    inputs.push_back(input);
  for (const fs::path& input : inputs) {
    const std::string data = Contents(input);
    EXPECT_EQ(
        edgetally_fuzz::CheckVcdModel(reinterpret_cast<const uint8_t*>(data.data()), data.size()),
        "")
        << input.filename();
  }
}

TEST(FuzzInputs, SettingsSeedsAndRegressionsLoadCleanly) {
  ASSERT_FALSE(Inputs("corpus/archive_settings_fuzzer").empty());
  CheckSettingsInputs("corpus/archive_settings_fuzzer");
  CheckSettingsInputs("regressions/archive_settings_fuzzer");
}

}  // namespace
