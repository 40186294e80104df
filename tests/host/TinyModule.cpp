// The smallest analyzer module: counts nothing, names itself. Built only against the analyzer
// headers of the host library.
#include <Analyzer.h>

namespace {

class TinyAnalyzer : public Analyzer {
 public:
  ~TinyAnalyzer() override { KillThread(); }
  void WorkerThread() override {}
  uint32_t GenerateSimulationData(uint64_t, uint32_t, SimulationChannelDescriptor**) override {
    return 0;
  }
  uint32_t GetMinimumSampleRateHz() override { return 1; }
  const char* GetAnalyzerName() const override { return "Tiny"; }
  bool NeedsRerun() override { return false; }
};

}  // namespace

extern "C" ANALYZER_PLUGIN_EXPORT const char* GetAnalyzerName() {
  return "Tiny";
}
extern "C" ANALYZER_PLUGIN_EXPORT Analyzer* CreateAnalyzer() {
  return new TinyAnalyzer;
}
#if !defined(TINY_MODULE_WITHOUT_DESTROY)
extern "C" ANALYZER_PLUGIN_EXPORT void DestroyAnalyzer(Analyzer* analyzer) {
  delete analyzer;
}
#endif
