#pragma once

#include <cstdint>

#include "Channel.h"
#include "host/AnalyzerModule.h"

// The Edgetally module as this build made it, for the suites that drive it as a host does.
namespace edgetally_test {

// The inputs the tests use: channel i of capture device kDevice.
inline constexpr uint64_t kDevice = 1;
inline const Channel kClock{kDevice, 0};
inline const Channel kReset{kDevice, 1};

// The built module, loaded by path once for the whole test program and never unloaded, so that
// reports at exit (leaks, sanitizers) can still name its code. Throws what the loader throws.
const host::AnalyzerModule& Module();

}  // namespace edgetally_test
