#include "CaptureSink.h"

CaptureSink::~CaptureSink() = default;

// Sinks that keep no account of their channels let reports pass.
void CaptureSink::Report(uint32_t, const ChannelReport&) {}

// Sinks that keep no levels (a handoff of sources whose levels are all known at Begin()) let the
// late ones pass.
void CaptureSink::StartLevel(uint32_t, bool) {}
