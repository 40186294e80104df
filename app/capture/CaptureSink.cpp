#include "CaptureSink.h"

CaptureSink::~CaptureSink() = default;

// Sinks that keep no account of their channels let reports pass.
void CaptureSink::Report(uint32_t, const ChannelReport&) {}
