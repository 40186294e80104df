/*
 * Tests SimpleArchive by running sequences of typed reads, called programs, over one text and
 * comparing the outcomes. CheckArchive builds the programs and CheckProgram runs each up to three
 * times: as given, without the reads that failed, and over the text made by writing the results
 * back. Run does the reading and looks for faults within one pass, while CheckProgram compares
 * passes with each other. The first fault found travels up as a message, and an empty message
 * means that the rules held.
 */
#include "ArchiveCheck.h"

#include <cstring>
#include <vector>

#include "Channel.h"
#include "SimpleArchive.h"

namespace edgetally_fuzz {
namespace {

enum class Kind { kText, kChannel, kUnsigned32, kUnsigned64 };
// Must equal the number of Kind values: numbers below it are cast to Kind, both in the one-kind
// programs and in the mixed one.
constexpr int kKinds = 4;
// Reads per program; enough to walk past the end of any settings string.
constexpr size_t kProgramLength = 24;

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kText:
      return "text";
    case Kind::kChannel:
      return "channel";
    case Kind::kUnsigned32:
      return "unsigned 32-bit";
    case Kind::kUnsigned64:
      return "unsigned 64-bit";
  }
  return "?";
}

// The result of one read. Only the field belonging to `kind` is filled, and the others keep their
// defaults, so SameValue can compare all of them. `ok` is left out of that comparison and is
// checked by the callers.
struct Item {
  Kind kind = Kind::kText;
  bool ok = false;
  std::string text;
  Channel channel;
  uint64_t number = 0;

  bool SameValue(const Item& other) const {
    return kind == other.kind && text == other.text && channel == other.channel &&
           number == other.number;
  }
};

// Values a failed read must leave in its argument.
const char kTextSentinel[] = "untouched";
const Channel kChannelSentinel{0x1234567890abcdefull, 0xfedcba98u, kAnalogChannel};
constexpr uint32_t kUnsigned32Sentinel = 0xa5a5a5a5u;
constexpr uint64_t kUnsigned64Sentinel = 0x5a5a5a5a5a5a5a5aull;

// When `fault` is empty, `items` holds one entry per read of the program, failed reads included.
// After a fault it may be shorter, so callers look at `fault` before they index `items`.
struct Reading {
  std::vector<Item> items;
  std::string fault;
};

// Runs the program of reads over `text`, checking that failed reads leave their arguments and
// that handed-out texts stay as they were while the archive lives.
Reading Run(const std::string& text, const std::vector<Kind>& program) {
  Reading reading;
  SimpleArchive archive;
  archive.SetString(text.c_str());
  if (std::strcmp(archive.GetString(), text.c_str()) != 0)
    reading.fault = "GetString() differs from the text given to SetString()";
  // Each pointer is kept beside a copy of its text as first seen, to be compared after all the
  // reads are done.
  std::vector<std::pair<const char*, std::string>> handed_out;
  for (Kind kind : program) {
    Item item;
    item.kind = kind;
    switch (kind) {
      case Kind::kText: {
        const char* value = kTextSentinel;
        item.ok = archive >> value;
        if (item.ok) {
          if (value == nullptr) {
            reading.fault = "a text read succeeded with a null text";
            return reading;
          }
          item.text = value;
          handed_out.emplace_back(value, item.text);
        } else if (value != kTextSentinel) {
          // The test compares addresses, so a pointer to other storage counts as a change even if
          // the text there were equal.
          reading.fault = "a failed text read changed its argument";
        }
        break;
      }
      case Kind::kChannel: {
        Channel value = kChannelSentinel;
        item.ok = archive >> value;
        if (item.ok) {
          item.channel = value;
        } else if (value != kChannelSentinel) {
          reading.fault = "a failed channel read changed its argument";
        }
        break;
      }
      case Kind::kUnsigned32: {
        uint32_t value = kUnsigned32Sentinel;
        item.ok = archive >> value;
        if (item.ok) {
          item.number = value;
        } else if (value != kUnsigned32Sentinel) {
          reading.fault = "a failed 32-bit read changed its argument";
        }
        break;
      }
      case Kind::kUnsigned64: {
        uint64_t value = kUnsigned64Sentinel;
        item.ok = archive >> value;
        if (item.ok) {
          item.number = value;
        } else if (value != kUnsigned64Sentinel) {
          reading.fault = "a failed 64-bit read changed its argument";
        }
        break;
      }
    }
    reading.items.push_back(item);
    if (!reading.fault.empty()) return reading;
  }
  // Has to run while `archive` is in scope, since the texts are promised only for its lifetime.
  for (const auto& [pointer, copy] : handed_out) {
    if (copy != pointer) {
      reading.fault = "a text read earlier changed to '" + std::string(pointer) + "'";
      break;
    }
  }
  return reading;
}

// Writes the items in order through the overload for each kind. One refused write discards the
// whole result and returns an empty string.
std::string Write(const std::vector<Item>& items) {
  SimpleArchive archive;
  for (const Item& item : items) {
    bool ok = false;
    switch (item.kind) {
      case Kind::kText:
        ok = archive << item.text.c_str();
        break;
      case Kind::kChannel:
        ok = archive << item.channel;
        break;
      case Kind::kUnsigned32:
        ok = archive << static_cast<uint32_t>(item.number);
        break;
      case Kind::kUnsigned64:
        ok = archive << item.number;
        break;
    }
    if (!ok) return std::string();
  }
  return archive.GetString();
}

// Holds one program to the rules; "" when it kept them.
std::string CheckProgram(const std::string& text, const std::vector<Kind>& program) {
  const Reading first = Run(text, program);
  if (!first.fault.empty()) return first.fault;

  // Without its failed reads the program must read the very same items: a failed read moved
  // nothing.
  std::vector<Kind> succeeded;
  std::vector<Item> items;
  for (const Item& item : first.items) {
    if (!item.ok) continue;
    succeeded.push_back(item.kind);
    items.push_back(item);
  }
  const Reading again = Run(text, succeeded);
  if (!again.fault.empty()) return again.fault;
  for (size_t i = 0; i < items.size(); ++i) {
    // The number in the message counts successful reads only, so it can be lower than the position
    // in the program.
    if (!again.items[i].ok || !again.items[i].SameValue(items[i]))
      return std::string("read ") + std::to_string(i) + " (" + KindName(items[i].kind) +
             ") reads differently once the failed reads before it are left out";
  }

  // What was read, written back, reads back the same.
  const std::string written = Write(items);
  const Reading back = Run(written, succeeded);
  if (!back.fault.empty()) return "reading back what was written: " + back.fault;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!back.items[i].ok || !back.items[i].SameValue(items[i]))
      return std::string("read ") + std::to_string(i) + " (" + KindName(items[i].kind) +
             ") does not survive being written back: '" + written + "'";
  }
  return "";
}

}  // namespace

std::string CheckArchive(const std::string& text, uint64_t seed) {
  std::vector<std::vector<Kind>> programs;
  // Program 0 follows the order in which a settings string is laid out: tag, two channels, three
  // numbers. Programs 1 to 4 repeat one kind each, and program 5 is the mix.
  programs.push_back({Kind::kText, Kind::kChannel, Kind::kChannel, Kind::kUnsigned32,
                      Kind::kUnsigned32, Kind::kUnsigned32});
  for (int kind = 0; kind < kKinds; ++kind)
    programs.emplace_back(kProgramLength, static_cast<Kind>(kind));
  std::vector<Kind> mixed;
  for (size_t i = 0; i < kProgramLength; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // Takes bits from the upper half because the low bits of such a generator repeat quickly; the
    // lowest two would cycle after four steps.
    mixed.push_back(static_cast<Kind>((seed >> 33) % kKinds));
  }
  programs.push_back(mixed);

  for (size_t p = 0; p < programs.size(); ++p) {
    const std::string fault = CheckProgram(text, programs[p]);
    if (!fault.empty()) return "program " + std::to_string(p) + ": " + fault;
  }
  return "";
}

}  // namespace edgetally_fuzz
