/*
 * Escapes and shortens text for display, counting the limit in characters written rather than
 * bytes read.
 */
#include "ShownText.h"

std::string ShownText::Plain(std::string_view text, size_t limit) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  for (const char byte : text) {
    const unsigned char c = static_cast<unsigned char>(byte);
    const bool printable = c >= 0x20 && c < 0x7f;
    // The space is checked before writing, so an escape goes in whole or not at all: at limit 80
    // with 77 shown, a control byte would make 81 and gives "..." instead.
    if (shown.size() + (printable ? 1 : 4) > limit) return shown + "...";
    if (printable) {
      shown += static_cast<char>(c);
    } else {
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
    }
  }
  return shown;
}

std::string ShownText::List(const std::vector<std::string>& names, size_t most) {
  std::string shown;
  for (size_t i = 0; i < names.size() && i < most; ++i) {
    if (i > 0) shown += ", ";
    shown += Plain(names[i]);
  }
  if (names.size() > most) shown += ", and " + std::to_string(names.size() - most) + " more";
  return shown;
}
