// libFuzzer target: the check of sigrok session archives fed arbitrary bytes. Every input must
// pass or be refused with one clear error, alike however early the check is stopped; a crash, a
// hang or memory without bound is libFuzzer's to catch.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SessionCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = edgetally_fuzz::CheckSession(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "SessionArchiveCheck: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
