#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "AnalyzerLayout.h"
#include "host/AnalyzerModule.h"

namespace {

std::string ErrorOf(const std::string& path) {
  try {
    host::AnalyzerModule module(path);
  } catch (const host::ModuleError& error) {
    return error.what();
  }
  return "";
}

TEST(AnalyzerModule, LoadsAModuleAndResolvesItsEntryPoints) {
  host::AnalyzerModule module(TINY_MODULE_PATH);
  EXPECT_EQ(module.Path(), TINY_MODULE_PATH);
  EXPECT_STREQ(module.GetAnalyzerName(), "Tiny");
  host::AnalyzerPtr analyzer = host::MakeAnalyzer(module);
  ASSERT_NE(analyzer, nullptr);
  EXPECT_STREQ(analyzer->GetAnalyzerName(), "Tiny");
  analyzer->KillThread();  // never ran
}

TEST(AnalyzerModule, ErrorsNameThePathAndTheReason) {
  const std::string missing = ErrorOf("/nonexistent/module.so");
  EXPECT_EQ(missing.rfind("cannot load analyzer module /nonexistent/module.so: ", 0), 0u)
      << missing;
  EXPECT_EQ(ErrorOf(BROKEN_MODULE_PATH), std::string(BROKEN_MODULE_PATH) +
                                             ": not an analyzer module: it has no entry point "
                                             "DestroyAnalyzer");
}

std::string LayoutError(const std::string& path, const std::string& layout) {
  return "cannot load analyzer module " + path + ": it was built against layout " + layout +
         " of the host library's plug-in headers, and this host library has layout " +
         std::to_string(ANALYZER_LAYOUT_VERSION) + ": rebuild the module against this host library";
}

// It imports the Analyzer constructor of layout 999, which this host library does not define: it
// is refused before it is loaded, with both layouts named (where Linux would name a mangled
// symbol, Windows only "The specified procedure could not be found", and Wine load it).
TEST(AnalyzerModule, RefusesAModuleBuiltAgainstAnotherLayout) {
  EXPECT_EQ(ErrorOf(OTHER_LAYOUT_MODULE_PATH), LayoutError(OTHER_LAYOUT_MODULE_PATH, "999"));
}

// Files the platform cannot load at all, with layout tags where the loader's scan of the file
// reads in pieces of 64 KiB: a tag across the edge of a piece counts whole, and only a layout
// other than this library's refuses the file before the platform's loader sees it.
struct TagCase {
  const char* name;
  size_t offset;       // where the tag begins
  const char* tag;     // "" for no tag
  const char* layout;  // the layout the error names, or "" for the platform's own error
};

class LayoutScanTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(LayoutScanTest, NamesTheOtherLayout) {
  const TagCase& c = GetParam();
  const std::string path = ::testing::TempDir() + "not-a-module-" + c.name + ".so";
  std::string bytes(size_t{3} << 16, '\x7f');
  bytes.replace(c.offset, std::string(c.tag).size(), c.tag);
  std::ofstream(path, std::ios::binary) << bytes;
  const std::string error = ErrorOf(path);
  if (c.layout[0] != '\0') {
    EXPECT_EQ(error, LayoutError(path, c.layout));
  } else {
    EXPECT_EQ(error.rfind("cannot load analyzer module " + path + ": ", 0), 0u) << error;
    EXPECT_EQ(error.find("built against"), std::string::npos) << error;
  }
  std::remove(path.c_str());
}

const std::string kOwnTag = "AnalyzerLayoutV" + std::to_string(ANALYZER_LAYOUT_VERSION) + "x";

INSTANTIATE_TEST_SUITE_P(
    AnalyzerModule, LayoutScanTest,
    ::testing::Values(TagCase{"AtTheStart", 0, "AnalyzerLayoutV999x", "999"},
                      TagCase{"TagAcrossAPiece", 65536 - 6, "AnalyzerLayoutV999x", "999"},
                      TagCase{"DigitsAcrossAPiece", 65536 - 16, "AnalyzerLayoutV12345x", "12345"},
                      TagCase{"AtTheEnd", (size_t{3} << 16) - 17, "AnalyzerLayoutV42", "42"},
                      TagCase{"ThisLayout", 100, kOwnTag.c_str(), ""},
                      TagCase{"NoDigits", 100, "AnalyzerLayoutVx", ""},
                      TagCase{"NoTag", 0, "", ""}),
    [](const ::testing::TestParamInfo<TagCase>& test_param) { return test_param.param.name; });

}  // namespace
