/*
 * Loads the module on first use; if that throws, the next call tries again.
 */
#include "BuiltModule.h"

namespace edgetally_test {

const host::AnalyzerModule& Module() {
  static const host::AnalyzerModule* module = new host::AnalyzerModule(EDGETALLY_MODULE_PATH);
  return *module;
}

}  // namespace edgetally_test
