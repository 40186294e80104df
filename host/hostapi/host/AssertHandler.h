#pragma once

#include <functional>
#include <string>

#include "AnalyzerExport.h"

namespace host {

// Receives every AnalyzerHelpers::Assert message, on the thread that asserted. The default
// handler prints "Assertion: <message>" on standard error.
using AssertHandler = std::function<void(const std::string& message)>;

// Installs handler (an empty one restores the default) and returns the previous one.
ANALYZER_EXPORT AssertHandler SetAssertHandler(AssertHandler handler);

}  // namespace host
