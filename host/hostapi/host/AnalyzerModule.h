#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "Analyzer.h"
#include "AnalyzerExport.h"

namespace host {

// A module could not be loaded or does not offer the analyzer entry points. what() names the
// path and the reason.
class ANALYZER_EXPORT ModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A loaded analyzer module (a shared library or DLL) and its three C entry points:
//   Analyzer* CreateAnalyzer(); void DestroyAnalyzer(Analyzer*); const char* GetAnalyzerName();
// Unloads the module when destroyed: destroy every analyzer it created first.
class ANALYZER_EXPORT AnalyzerModule {
 public:
  // Throws ModuleError, also when the module was built against another layout of host/include
  // (AnalyzerLayout.h).
  explicit AnalyzerModule(const std::string& path);
  ~AnalyzerModule();

  const std::string& Path() const;
  const char* GetAnalyzerName() const;
  // Null when the module could not create one.
  Analyzer* CreateAnalyzer() const;
  void DestroyAnalyzer(Analyzer* analyzer) const;

  AnalyzerModule(const AnalyzerModule&) = delete;
  AnalyzerModule& operator=(const AnalyzerModule&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The analyzer as a unique pointer that gives it back to its module.
struct AnalyzerDeleter {
  const AnalyzerModule* module;
  void operator()(Analyzer* analyzer) const { module->DestroyAnalyzer(analyzer); }
};
using AnalyzerPtr = std::unique_ptr<Analyzer, AnalyzerDeleter>;
inline AnalyzerPtr MakeAnalyzer(const AnalyzerModule& module) {
  return AnalyzerPtr(module.CreateAnalyzer(), AnalyzerDeleter{&module});
}

}  // namespace host
