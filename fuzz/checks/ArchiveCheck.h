#pragma once

#include <cstdint>
#include <string>

namespace edgetally_fuzz {

// Reads `text` through the host's SimpleArchive with several programs of reads (the settings
// string's six items, one kind of item over and over, a pseudo-random mix chosen by `seed`).
//
// Returns "" when every read either succeeded or failed cleanly: a failed read leaves its
// argument and the read position as they were (the same program without the failed reads reads
// the same items), every text handed out stays valid and unchanged while the archive lives, and
// what was read, written back through the archive's writes, reads back the same; otherwise says
// what went wrong. Reads out of bounds are AddressSanitizer's to catch.
std::string CheckArchive(const std::string& text, uint64_t seed);

}  // namespace edgetally_fuzz
