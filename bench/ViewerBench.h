#pragma once

#include <cstdint>

#include "host/AnalyzerModule.h"

// Row 8: the viewer's answers (analyzer-host --view) over a capture of `edges` clock edges and
// the worker's frames for it, over the whole capture, a thousandth of it and at sample zoom,
// against a bare loop that bisects the clock's samples once per pixel column and formats as many
// numbers as the answer holds.
void RegisterViewerBenchmarks(const host::AnalyzerModule& module, uint64_t edges);
