/*
 * Defines the virtual destructor, so sinks can be deleted through this interface.
 */
#include "CaptureSink.h"

CaptureSink::~CaptureSink() = default;
