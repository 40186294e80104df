#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace edgetally_fuzz {

// Checks `data` as a sigrok session file with SessionArchiveCheck, held in memory: once through,
// and once stopped at each of its first few chances to stop.
//
// Returns "" when every check either passed or refused the archive with one clear error (a
// CaptureError whose message is short printable text), the same each time, a stopped check
// ending with false and no error; otherwise says what went wrong. Reads out of bounds are
// AddressSanitizer's to catch, a hang or memory without bound libFuzzer's. `passed`, when given,
// says whether the archive passed the check.
std::string CheckSession(const uint8_t* data, size_t size, bool* passed = nullptr);

}  // namespace edgetally_fuzz
