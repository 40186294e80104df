#include "VcdCheck.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "ApartReading.h"
#include "CaptureError.h"
#include "CheckingSink.h"
#include "TextNumbers.h"
#include "VcdReader.h"
#include "VcdTimeStep.h"

namespace edgetally_fuzz {

using edgetally_test::CheckingSink;

namespace {

// Longest message that still reads as one clear sentence: a fixed text with two quoted words,
// each cut to 40 bytes and escaped (up to 4 characters a byte). Longer ones echo the input.
constexpr size_t kMaxMessage = 512;

// How one reading ended.
struct Outcome {
  bool captured = false;
  std::string error;  // the CaptureError's message
  uint64_t error_line = 0;
  uint64_t digest = 0;  // of what the sink received, for captures
  uint64_t transitions = 0;
  std::vector<std::string> warnings;
  std::string fault;  // a breach of the reader's contract

  bool SameEnd(const Outcome& other) const {
    if (captured != other.captured) return false;
    if (captured) return digest == other.digest;
    return error == other.error && error_line == other.error_line;
  }
  std::string Describe() const {
    if (captured)
      return "a capture of " + std::to_string(transitions) + " transitions, " +
             std::to_string(warnings.size()) + " warnings";
    return "error on line " + std::to_string(error_line) + ": " + error;
  }
};

uint64_t Hash(const uint8_t* data, size_t size) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

// Errors must be one short line of printable text: the reader escapes what it quotes from the
// input. Warnings may name signals in any encoding and at some length, but hold no control
// characters (which would reach the user's terminal as they are).
constexpr size_t kMaxWarning = 1024;

// Open faults of the reader: texts of messages that show a fault which is reported and not yet
// mended. A message holding one passes the clarity check unless the check is strict, so that
// fuzzing gets past the fault to others; the fault's inputs go to fuzz/regressions/*/open/.
// Remove the entry once the fault is mended and move its inputs up one folder. None is open.
const std::vector<std::string> kOpenFaults = {};

bool ShowsOpenFault(const std::string& message) {
  for (const std::string& marker : kOpenFaults) {
    if (message.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::string Unclear(const std::string& what, const std::string& message, size_t max_size,
                    bool ascii_only) {
  if (message.empty()) return what + " is empty";
  if (message.size() > max_size)
    return what + " is " + std::to_string(message.size()) +
           " bytes long: " + message.substr(0, 80) + "...";
  for (unsigned char c : message) {
    if (c < 0x20 || c == 0x7f || (ascii_only && c > 0x7e))
      return what + " holds the byte " + std::to_string(c) + ": " + message;
  }
  return "";
}

// How a reading goes: fed in the chunks given, or, when `apart` is not 0, read in chunks apart
// from about `apart` bytes on as a regular file is, after pieces of `lead` bytes.
struct Reading {
  std::vector<size_t> chunks;
  size_t apart = 0;
  size_t lead = 0;
};

Outcome Read(const uint8_t* data, size_t size, uint32_t sample_rate_hz, const Reading& reading) {
  CheckingSink sink;
  VcdReader reader(sink, VcdReader::Options{sample_rate_hz});
  Outcome outcome;
  try {
    if (reading.apart != 0) {
      edgetally_test::ApartReading apart;
      apart.Read(reader, reinterpret_cast<const char*>(data), size, reading.apart, reading.lead);
    } else {
      size_t at = 0;
      for (size_t length : reading.chunks) {
        std::unique_ptr<char[]> chunk(new char[length == 0 ? 1 : length]);
        if (length != 0) std::memcpy(chunk.get(), data + at, length);
        reader.Feed(chunk.get(), length);
        at += length;
      }
      reader.Finish();
    }
    outcome.captured = true;
  } catch (const CaptureError& error) {
    outcome.error = error.what();
    outcome.error_line = error.line();
  } catch (const std::bad_alloc&) {
    outcome.fault = "ran out of memory";
  } catch (const std::exception& error) {
    outcome.fault = std::string("an exception that is no CaptureError: ") + error.what();
  }
  if (outcome.fault.empty()) outcome.fault = sink.Fault();
  if (outcome.fault.empty()) {
    if (outcome.captured && !sink.Ended()) outcome.fault = "Finish() returned without End()";
    if (outcome.captured && sink.SampleRate() == 0) outcome.fault = "a capture without a rate";
    if (!outcome.captured && sink.Ended()) outcome.fault = "an error after End()";
  }
  outcome.digest = sink.Digest();
  outcome.transitions = sink.TransitionCount();
  outcome.warnings = sink.Warnings();
  return outcome;
}

// The ways one input is cut into chunks; the first is the whole input.
std::vector<std::vector<size_t>> Chunkings(const uint8_t* data, size_t size) {
  std::vector<std::vector<size_t>> chunkings;
  chunkings.push_back({size});
  if (size == 0) return chunkings;
  chunkings.emplace_back(size <= 4096 ? size : 0, 1);
  if (size > 4096) {
    // Long inputs in chunks of three, which still split every word somewhere.
    std::vector<size_t>& threes = chunkings.back();
    for (size_t left = size; left > 0; left -= left < 3 ? left : 3)
      threes.push_back(left < 3 ? left : 3);
  }
  uint64_t h = Hash(data, size);
  const size_t cut = static_cast<size_t>(h % (size + 1));
  chunkings.push_back({cut, size - cut});
  std::vector<size_t> random;
  for (size_t left = size; left > 0;) {
    h = h * 6364136223846793005ull + 1442695040888963407ull;
    if ((h >> 61) == 0) random.push_back(0);  // an empty chunk now and then
    size_t length = 1 + static_cast<size_t>((h >> 33) % 97);
    if (length > left) length = left;
    random.push_back(length);
    left -= length;
  }
  chunkings.push_back(random);
  return chunkings;
}

std::string CheckReading(const Outcome& outcome, size_t lines, bool strict) {
  if (!outcome.fault.empty()) return outcome.fault;
  if (!outcome.captured) {
    const std::string unclear = Unclear("the error", outcome.error, kMaxMessage, true);
    if (!unclear.empty() && (strict || !ShowsOpenFault(outcome.error))) return unclear;
    if (outcome.error_line > lines)
      return "the error names line " + std::to_string(outcome.error_line) + " of " +
             std::to_string(lines) + ": " + outcome.error;
  }
  for (const std::string& warning : outcome.warnings) {
    const std::string unclear = Unclear("a warning", warning, kMaxWarning, false);
    if (!unclear.empty() && (strict || !ShowsOpenFault(warning))) return unclear;
  }
  return "";
}

// The step of the timestamps as the reader reads the words of a body, one after another: a model
// for VcdTimeStep, which looks only at some words and reads pieces apart.
uint64_t ModelTimeStep(const uint8_t* data, size_t size) {
  static const std::vector<std::string> kKept = {
      "$end", "$dumpvars", "$dumpall", "$dumpon",    "$dumpoff",
      "$var", "$scope",    "$upscope", "$timescale", "$enddefinitions"};
  const auto blank = [](uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  enum { kValue, kIdentifier, kSkipped } place = kValue;
  uint64_t step = 0;
  for (size_t i = 0; i < size;) {
    if (blank(data[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < size && !blank(data[j]))
      ++j;
    const std::string word(reinterpret_cast<const char*>(data) + i, j - i);
    i = j;
    if (place == kSkipped) {
      if (word == "$end") place = kValue;
    } else if (place == kIdentifier) {
      place = kValue;
    } else if (word[0] == '#') {
      const size_t dot = word.find('.');
      uint64_t time = 0;
      const bool zeros =
          dot == std::string::npos ||
          (dot + 1 < word.size() && word.find_first_not_of('0', dot + 1) == std::string::npos);
      if (zeros && TextNumbers::ParseUnsigned(word.substr(1, dot - 1), UINT64_MAX, time)) {
        uint64_t a = step;
        uint64_t b = time;
        while (b != 0) {
          const uint64_t r = a % b;
          a = b;
          b = r;
        }
        step = a;
      }
    } else if (std::string_view("bBrRsS").find(word[0]) != std::string_view::npos) {
      place = kIdentifier;
    } else if (word[0] == '$' && std::find(kKept.begin(), kKept.end(), word) == kKept.end()) {
      place = kSkipped;
    }
  }
  return step;
}

// The time step scan of the input as a body, whole and cut in three pieces, against the model.
std::string CheckTimeStep(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const uint64_t wanted = ModelTimeStep(data, size);
  const uint64_t whole = VcdTimeStep::Scan(text, size);
  if (whole != wanted)
    return "the time step scan finds " + std::to_string(whole) + ", the model " +
           std::to_string(wanted);
  const uint64_t hash = Hash(data, size);
  const size_t first = size == 0 ? 0 : static_cast<size_t>(hash % (size + 1));
  const size_t second =
      first + (size == 0 ? 0 : static_cast<size_t>((hash >> 32) % (size - first + 1)));
  uint64_t step = 0;
  VcdTimeStep::Place place = VcdTimeStep::kValue;
  const size_t cuts[] = {0, first, second, size};
  for (int i = 0; i < 3; ++i) {
    VcdTimeStep::Piece piece;
    piece.at_word = cuts[i] == 0 || text[cuts[i] - 1] == ' ' ||
                    (text[cuts[i] - 1] >= '\t' && text[cuts[i] - 1] <= '\r');
    piece.owned = cuts[i + 1] - cuts[i];
    VcdTimeStep::Follow(VcdTimeStep::ScanPiece(text + cuts[i], size - cuts[i], piece), step, place);
  }
  if (step != wanted)
    return "the time step scan cut at " + std::to_string(first) + " and " + std::to_string(second) +
           " finds " + std::to_string(step) + ", the model " + std::to_string(wanted);
  return "";
}

}  // namespace

std::string CheckVcd(const uint8_t* data, size_t size, bool strict) {
  size_t lines = 1;
  for (size_t i = 0; i < size; ++i)
    lines += data[i] == '\n' ? 1 : 0;
  static const uint32_t kRates[] = {1, 1000, 48000, 1000000000, 4294967295u};
  const uint32_t rates[] = {0, kRates[Hash(data, size) % 5]};
  const std::string step_fault = CheckTimeStep(data, size);
  if (!step_fault.empty()) return step_fault;
  std::vector<Reading> readings;
  for (std::vector<size_t>& chunks : Chunkings(data, size)) {
    readings.emplace_back();
    readings.back().chunks = std::move(chunks);
  }
  // Read apart as a regular file is: a chunk at every timestamp line, and chunks of a length
  // of the input's own, after pieces of a length of its own.
  const uint64_t h = Hash(data, size);
  for (const size_t apart : {size_t{1}, size_t{2} + static_cast<size_t>(h % 61)}) {
    readings.emplace_back();
    readings.back().apart = apart;
    readings.back().lead = 1 + static_cast<size_t>((h >> 8) % 64);
  }
  for (uint32_t rate : rates) {
    const std::string how = " (rate " + std::to_string(rate) + ")";
    const Outcome whole = Read(data, size, rate, readings.front());
    std::string fault = CheckReading(whole, lines, strict);
    if (!fault.empty()) return "read whole" + how + ": " + fault;
    for (size_t i = 1; i < readings.size(); ++i) {
      const Outcome split = Read(data, size, rate, readings[i]);
      fault = CheckReading(split, lines, strict);
      if (!fault.empty()) return "read in chunking " + std::to_string(i) + how + ": " + fault;
      if (!split.SameEnd(whole))
        return "chunking " + std::to_string(i) + how + " ends in " + split.Describe() +
               ", the whole input in " + whole.Describe();
    }
  }
  return "";
}

}  // namespace edgetally_fuzz
