#pragma once

#include <cstdint>
#include <string>

#include <glib.h>

// Configuration values as the user writes them and as libsigrok holds them (GVariant): sizes
// with k, m, g as sigrok writes them (1m is 1000000), on/off, numbers, text.
class SigrokValue {
 public:
  // The value of a configuration key (its sr_key_info datatype) from text: a new floating
  // GVariant, or nullptr when the text is not a value of that type. *why then says what is
  // wrong, to follow the key's name: "takes a number ..., not 'fast'", "'...' is out of range
  // (at most ...)".
  static GVariant* ForKey(int datatype, const std::string& text, std::string* why);
  // The value for an option whose default is `like` (same GVariant type), or nullptr.
  static GVariant* Like(const GVariant* like, const std::string& text, std::string* why);

  // A key's value for people: "1 MHz" for a rate, "on", "20", "sigrok".
  static std::string Format(uint32_t key, GVariant* value);
  // A key's allowed values (what sr_config_list gives) for people.
  static std::string FormatList(uint32_t key, GVariant* list);

  // 1234, 2k, 1m, 1.5m, 3g, 1t, optionally followed by Hz: sigrok's size strings, exactly; a
  // fraction must come out whole. A number past 2^64 - 1 sets *out_of_range.
  static bool ParseSize(const std::string& text, uint64_t* value, bool* out_of_range = nullptr);
};
