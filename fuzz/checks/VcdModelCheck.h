#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace edgetally_fuzz {

// Builds a valid value change dump from `data`, taken as a program of choices (signals and the
// identifiers they share, skipped vectors and reals, scopes, timescale and sample rate, blanks,
// timestamps with repeats, scalar and vector values of every kind, $dumpoff/$dumpon/$dumpvars
// blocks, comments), keeping for each 1-bit channel the levels it must have by the rules the
// reader documents; then reads the dump with VcdReader, whole, in chunks, and in chunks read
// apart as a regular file is read on several threads (ApartReading).
//
// Returns "" when every reading gives exactly the model's capture (rate, levels at sample 0,
// every transition of every channel, length); otherwise the dump and the first difference.
std::string CheckVcdModel(const uint8_t* data, size_t size);

}  // namespace edgetally_fuzz
