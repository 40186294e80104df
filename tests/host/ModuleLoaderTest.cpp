#include <gtest/gtest.h>

#include <string>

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

}  // namespace
