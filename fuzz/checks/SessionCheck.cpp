#include "SessionCheck.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "CaptureError.h"
#include "SessionArchiveCheck.h"

namespace edgetally_fuzz {
namespace {

// The longest message a refusal may give: a member's name is cut to 80 bytes, twice at most.
constexpr size_t kLongestMessage = 400;
// Stopped checks tried: at the first chances to stop, where most of the archive is still unread.
constexpr int kStops = 3;

struct Outcome {
  bool passed = false;
  std::string error;  // the refusal's message; empty when there was none
  std::string fault;  // what broke the check's contract
};

Outcome Run(const uint8_t* data, size_t size, int stop_at) {
  Outcome outcome;
  int chances = 0;
  const SessionArchiveCheck::ReadAt read = [data, size](uint64_t offset, char* to, size_t n) {
    if (offset >= size) return size_t{0};
    const size_t got = static_cast<size_t>(std::min<uint64_t>(n, size - offset));
    std::memcpy(to, data + offset, got);
    return got;
  };
  const SessionArchiveCheck::Stop stop = [&chances, stop_at] {
    return stop_at >= 0 && chances++ >= stop_at;
  };
  try {
    outcome.passed = SessionArchiveCheck::Check(read, size, stop);
    if (!outcome.passed && stop_at < 0) outcome.fault = "stopped, though never asked to";
  } catch (const CaptureError& error) {
    outcome.error = error.what();
    if (error.line() != 0) outcome.fault = "a refusal on line " + std::to_string(error.line());
    if (outcome.error.empty() || outcome.error.size() > kLongestMessage)
      outcome.fault = "a refusal of " + std::to_string(outcome.error.size()) + " bytes";
    for (const char c : outcome.error) {
      if (c < 0x20 || c > 0x7e)
        outcome.fault = "a refusal with unprintable bytes: " + outcome.error;
    }
  } catch (const std::exception& error) {
    outcome.fault = std::string("an exception that is no refusal: ") + error.what();
  }
  return outcome;
}

}  // namespace

std::string CheckSession(const uint8_t* data, size_t size, bool* passed) {
  const Outcome whole = Run(data, size, -1);
  if (passed != nullptr) *passed = whole.passed;
  if (!whole.fault.empty()) return whole.fault;
  for (int stop_at = 0; stop_at < kStops; ++stop_at) {
    const Outcome stopped = Run(data, size, stop_at);
    if (!stopped.fault.empty()) return stopped.fault;
    // Stopped early, or ended as the whole check did before it got there.
    if (!stopped.passed && stopped.error.empty()) continue;
    if (stopped.passed != whole.passed || stopped.error != whole.error) {
      return "a stopped check ended otherwise (" + stopped.error + ") than the whole one (" +
             whole.error + ")";
    }
  }
  return "";
}

}  // namespace edgetally_fuzz
