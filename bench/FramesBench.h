#pragma once

#include <cstdint>
#include <string>

#include "host/AnalyzerModule.h"

// Row 9: analyzer-host's --frames table (FrameWriter) of the worker's frames over `edges` clock
// edges, written to a file in `workdir`, against a bare buffered writer formatting the same rows
// from a plain array with std::to_chars, the two timed in turns.
void RegisterFramesBenchmark(const host::AnalyzerModule& module, uint64_t edges,
                             const std::string& workdir);
