/*
 * Keeps the line beside the message, which std::runtime_error holds.
 */
#include "CaptureError.h"

CaptureError::CaptureError(uint64_t line, const std::string& message)
    : std::runtime_error(message), line_(line) {}
