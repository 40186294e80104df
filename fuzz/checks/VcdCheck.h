#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace edgetally_fuzz {

// Reads `data` as a value change dump with the command line's VcdReader: whole, one byte at a
// time, cut in two, and in pseudo-random chunks with empty ones between, each chunk in a buffer
// of its own that is freed after Feed() (so a read past a chunk, or a view kept into one, is
// caught by AddressSanitizer); and read apart in chunks cut at timestamp lines, as a regular
// file is read on several threads (ApartReading), with a chunk at every timestamp line and in
// longer ones; at the timescale's rate and at a sample rate of its own.
//
// Returns "" when every reading ended either in a capture (Finish() returned, End() was called
// once, with a sample rate) or in one clear error (a CaptureError whose message is short
// printable text and whose line lies within the input), when the readings of one rate all ended
// alike (the same capture, or the same error on the same line) and when the reader kept to the
// sink's contract throughout, and when the time step scan (VcdTimeStep), whole and in pieces,
// finds in the input read as a body the step the reader's words give; otherwise says what went
// wrong.
//
// Unless `strict`, messages that show one of the open faults listed in VcdCheck.cpp (reported,
// not yet mended) pass the clarity check, so that fuzzing gets past them to other faults.
std::string CheckVcd(const uint8_t* data, size_t size, bool strict);

}  // namespace edgetally_fuzz
