// libFuzzer target: valid value change dumps built from the input, with the capture each must
// give kept alongside by the rules the VCD reader documents; the reader must give exactly that
// capture, whole and in chunks.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "VcdModelCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = edgetally_fuzz::CheckVcdModel(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "VcdReader against its model: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
