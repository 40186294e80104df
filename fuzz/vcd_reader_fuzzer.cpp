// libFuzzer target: the command line's VCD reader fed arbitrary bytes in several chunk splits.
// Every input must end in a capture or in one clear error, alike for every split, with the
// sink's contract kept; a crash, a hang or memory without bound is libFuzzer's to catch.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "VcdCheck.h"

namespace {

// EDGETALLY_FUZZ_STRICT=1: the open faults listed in VcdCheck.cpp count as well.
bool Strict() {
  static const bool strict = [] {
    const char* value = std::getenv("EDGETALLY_FUZZ_STRICT");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  return strict;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = edgetally_fuzz::CheckVcd(data, size, Strict());
  if (!fault.empty()) {
    std::fprintf(stderr, "VcdReader: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
