// libFuzzer target: the host's SimpleArchive reading arbitrary bytes, and the Edgetally module's
// LoadSettingsString, loaded by path as a host loads it, given the same bytes.
//
// The input is cut at its NUL bytes into up to four strings (what a C string can carry); each
// is read through the archive on its own and then loaded, one after the other, into the
// settings of one analyzer.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ArchiveCheck.h"
#include "SettingsCheck.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& fault) {
  std::fprintf(stderr, "%s: %s\n", what, fault.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // Loaded before the first input, so libFuzzer counts the module's code from the start.
  edgetally_fuzz::LoadModule(EDGETALLY_MODULE_PATH);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> texts(1);
  uint64_t seed = 0x9e3779b97f4a7c15ull;
  for (size_t i = 0; i < size; ++i) {
    seed = (seed ^ data[i]) * 0x100000001b3ull;
    if (data[i] != 0) {
      texts.back() += static_cast<char>(data[i]);
    } else if (texts.size() < 4) {
      texts.emplace_back();
    }
  }
  for (const std::string& text : texts) {
    const std::string fault = edgetally_fuzz::CheckArchive(text, seed);
    if (!fault.empty()) Fail("SimpleArchive", fault);
  }
  const std::string fault = edgetally_fuzz::CheckLoadSettings(texts, seed);
  if (!fault.empty()) Fail("LoadSettingsString", fault);
  return 0;
}
