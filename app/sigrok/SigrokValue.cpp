/*
 * Converts between the text a user types and the GVariant values libsigrok takes and gives. ForKey
 * picks a parser by libsigrok's data type, Like by the type of an existing value, and Like passes
 * the types they share on to ForKey. Both return a new value with a floating reference, or null
 * with the reason in *why, worded to follow an option's name in a message. Format and FormatList
 * go the other way, with special wording for sample rates and trigger matches and GLib's own
 * printing for types they do not know. Nothing is kept between calls.
 */
#include "SigrokValue.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <libsigrok/libsigrok.h>

namespace {

// A whole number within [min, max]; *out_of_range tells an out-of-range number from text that is
// no number at all.
bool ParseSigned(const std::string& text, int64_t min, int64_t max, int64_t* value,
                 bool* out_of_range) {
  *out_of_range = false;
  if (text.empty()) return false;
  // strtoll sets errno only on an error, so an old value has to be cleared first.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // Comes before the range check, so that a huge number with letters after it is called no number
  // and not out of range.
  if (end == text.c_str() || *end != '\0') return false;
  // On overflow strtoll returns the nearest limit, which would pass the comparison when min and
  // max are those of int64_t; only errno tells then.
  if (errno == ERANGE || v < min || v > max) {
    *out_of_range = true;
    return false;
  }
  *value = v;
  return true;
}

// g_ascii_strtod takes a point as the decimal sign in every locale. Text left over after the
// number makes it fail.
bool ParseDouble(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  *value = g_ascii_strtod(text.c_str(), &end);
  return *end == '\0';
}

bool ParseBool(const std::string& text, bool* value) {
  // The empty word counts as true: an option named without a value is switched on. Case does not
  // matter.
  static const char* const kTrue[] = {"1", "on", "yes", "true", ""};
  static const char* const kFalse[] = {"0", "off", "no", "false"};
  for (const char* word : kTrue) {
    if (g_ascii_strcasecmp(text.c_str(), word) == 0) {
      *value = true;
      return true;
    }
  }
  for (const char* word : kFalse) {
    if (g_ascii_strcasecmp(text.c_str(), word) == 0) {
      *value = false;
      return true;
    }
  }
  return false;
}

std::string OutOfRange(const std::string& text, const std::string& range) {
  return "'" + text + "' is out of range (" + range + ")";
}

std::string NotA(const std::string& what, const std::string& text) {
  return "takes " + what + ", not '" + text + "'";
}

// FALSE leaves out GLib's type annotations. The text is GLib's allocation, so it is copied and
// then freed.
std::string Printed(GVariant* value) {
  gchar* text = g_variant_print(value, FALSE);
  std::string result = text;
  g_free(text);
  return result;
}

std::string Joined(const std::vector<std::string>& words, const char* separator) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += separator;
    text += word;
  }
  return text;
}

// Falls back to plain hertz when libsigrok returns no text; g_free accepts the null.
std::string Rate(uint64_t hz) {
  gchar* text = sr_samplerate_string(hz);
  std::string result = text != nullptr ? text : std::to_string(hz) + " Hz";
  g_free(text);
  return result;
}

// A match without a letter here shows as a question mark, so a list keeps one entry for each
// match.
char TriggerLetter(int32_t match) {
  switch (match) {
    case SR_TRIGGER_ZERO:
      return '0';
    case SR_TRIGGER_ONE:
      return '1';
    case SR_TRIGGER_RISING:
      return 'r';
    case SR_TRIGGER_FALLING:
      return 'f';
    case SR_TRIGGER_EDGE:
      return 'e';
    case SR_TRIGGER_OVER:
      return 'o';
    case SR_TRIGGER_UNDER:
      return 'u';
    default:
      return '?';
  }
}

}  // namespace

// Reads digits, an optional fraction, an optional multiplier and an optional "Hz", in either case:
// "1.5 kHz" is 1500. An "m" is a million, not a thousandth. *value is written only on success, and
// out_of_range may be null. A negative number fails, as the text must start with a digit.
bool SigrokValue::ParseSize(const std::string& text, uint64_t* value, bool* out_of_range) {
  // Exact in whole numbers: libsigrok's own parser goes through a double and wraps, which would
  // set a rate other than the one asked for without a word.
  const auto is_digit = [&](size_t i) {
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
  };
  if (out_of_range != nullptr) *out_of_range = false;
  size_t at = 0;
  uint64_t whole = 0;
  bool too_large = false;
  for (; is_digit(at); ++at) {
    const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
    // Tests before multiplying. With 1844674407370955161 so far, a 5 still fits and gives
    // UINT64_MAX, while a 6 does not. The loop goes on either way, so that bad text further along
    // is still reported as no number.
    if (whole > (UINT64_MAX - digit) / 10) too_large = true;
    whole = whole * 10 + digit;
  }
  if (at == 0) return false;
  uint64_t fraction = 0;
  int fraction_digits = 0;  // without its trailing zeros
  if (at < text.size() && text[at] == '.') {
    const size_t first = ++at;
    while (is_digit(at))
      ++at;
    // A point needs a digit after it: "1." is refused.
    if (at == first) return false;
    size_t significant = at;
    // Trailing zeros do not count, so "2.0" is a whole number without any multiplier and "1.50k"
    // equals "1.5k".
    while (significant > first && text[significant - 1] == '0')
      --significant;
    // Finer than the largest multiplier: no whole number (and too long to add up).
    if (significant - first > 12) return false;
    for (size_t i = first; i < significant; ++i, ++fraction_digits)
      fraction = fraction * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  // One blank may come before the multiplier or Hz, as in "1 kHz".
  if (at + 1 < text.size() && text[at] == ' ') ++at;
  int exponent = 0;
  if (at < text.size()) {
    static const std::pair<char, int> kSuffixes[] = {{'k', 3}, {'m', 6}, {'g', 9}, {'t', 12}};
    for (const auto& [letter, power] : kSuffixes) {
      if (g_ascii_tolower(text[at]) == letter) {
        exponent = power;
        ++at;
        break;
      }
    }
  }
  // Only when "hz" is all that is left. Anything else stays unread and fails the check below.
  if (at < text.size() && g_ascii_strcasecmp(text.c_str() + at, "hz") == 0) at = text.size();
  // What is left over, and a fraction finer than the multiplier, is no whole number.
  if (at != text.size() || fraction_digits > exponent) return false;
  // For "1.5k" the exponent is 3 with one fraction digit: scale is 1000 and fraction_scale 100,
  // giving 1 * 1000 + 5 * 100 = 1500. "1.0005k" has four digits for an exponent of 3 and has
  // already been refused.
  uint64_t scale = 1, fraction_scale = 1;
  for (int i = 0; i < exponent; ++i)
    scale *= 10;
  for (int i = fraction_digits; i < exponent; ++i)
    fraction_scale *= 10;
  // fraction * fraction_scale is below scale, so only the sum can pass the top.
  uint64_t result = 0;
  // too_large must be tested first, since whole has wrapped by then and could multiply without an
  // overflow.
  if (too_large || __builtin_mul_overflow(whole, scale, &result) ||
      __builtin_add_overflow(result, fraction * fraction_scale, &result)) {
    if (out_of_range != nullptr) *out_of_range = true;
    return false;
  }
  *value = result;
  return true;
}

// *why is set only when null is returned. The caller has to sink or hand over the floating
// reference of a value it gets.
GVariant* SigrokValue::ForKey(int datatype, const std::string& text, std::string* why) {
  bool out_of_range = false;
  switch (datatype) {
    case SR_T_UINT64: {
      uint64_t v = 0;
      if (ParseSize(text, &v, &out_of_range)) return g_variant_new_uint64(v);
      *why = out_of_range ? OutOfRange(text, "at most " + std::to_string(UINT64_MAX))
                          : NotA("a number (k, m, g for thousands, millions, billions)", text);
      return nullptr;
    }
    case SR_T_INT32: {
      int64_t v = 0;
      if (ParseSigned(text, INT32_MIN, INT32_MAX, &v, &out_of_range))
        return g_variant_new_int32(static_cast<int32_t>(v));
      *why = out_of_range
                 ? OutOfRange(text, std::to_string(INT32_MIN) + " to " + std::to_string(INT32_MAX))
                 : NotA("a whole number", text);
      return nullptr;
    }
    case SR_T_STRING:
      return g_variant_new_string(text.c_str());
    case SR_T_BOOL: {
      bool v = false;
      if (ParseBool(text, &v)) return g_variant_new_boolean(v);
      *why = NotA("on or off", text);
      return nullptr;
    }
    case SR_T_FLOAT: {
      double v = 0;
      // libsigrok's float type travels as a GVariant double.
      if (ParseDouble(text, &v)) return g_variant_new_double(v);
      *why = NotA("a number", text);
      return nullptr;
    }
    case SR_T_RATIONAL_PERIOD: {
      uint64_t p = 0, q = 0;
      // The two numbers are a numerator and a denominator, which keeps the fraction exact; the
      // voltage below is stored the same way.
      if (sr_parse_period(text.c_str(), &p, &q) == SR_OK) return g_variant_new("(tt)", p, q);
      *why = NotA("a time such as 10us", text);
      return nullptr;
    }
    case SR_T_RATIONAL_VOLT: {
      uint64_t p = 0, q = 0;
      if (sr_parse_voltage(text.c_str(), &p, &q) == SR_OK) return g_variant_new("(tt)", p, q);
      *why = NotA("a voltage such as 500mV", text);
      return nullptr;
    }
    case SR_T_DOUBLE_RANGE: {
      // The search starts at the second character, so a leading minus stays with the lower number:
      // "-1.5-3.3" splits at index 4 into -1.5 and 3.3, and "-5--1" into -5 and -1. A missing end,
      // as in "1.5-", is an empty text that ParseDouble refuses.
      const size_t dash = text.find('-', 1);
      double low = 0, high = 0;
      if (dash != std::string::npos && ParseDouble(text.substr(0, dash), &low) &&
          ParseDouble(text.substr(dash + 1), &high)) {
        return g_variant_new("(dd)", low, high);
      }
      *why = NotA("a range such as 1.5-3.3", text);
      return nullptr;
    }
    default:
      *why = NotA("a kind of value that analyzer-host cannot set", text);
      return nullptr;
  }
}

GVariant* SigrokValue::Like(const GVariant* like, const std::string& text, std::string* why) {
  // GLib's type test takes a pointer that is not const; the model is only looked at, not changed.
  GVariant* model = const_cast<GVariant*>(like);
  int64_t v = 0;
  bool out_of_range = false;
  if (g_variant_is_of_type(model, G_VARIANT_TYPE_STRING)) return g_variant_new_string(text.c_str());
  // Multipliers work for this type alone: "1m" is a million for an unsigned 64-bit option, but no
  // number for the other integer types.
  if (g_variant_is_of_type(model, G_VARIANT_TYPE_UINT64)) return ForKey(SR_T_UINT64, text, why);
  if (g_variant_is_of_type(model, G_VARIANT_TYPE_BOOLEAN)) return ForKey(SR_T_BOOL, text, why);
  if (g_variant_is_of_type(model, G_VARIANT_TYPE_DOUBLE)) return ForKey(SR_T_FLOAT, text, why);
  if (g_variant_is_of_type(model, G_VARIANT_TYPE_INT32)) return ForKey(SR_T_INT32, text, why);
  // This type and the signed 64-bit one below have no case in ForKey, so they are parsed here.
  if (g_variant_is_of_type(model, G_VARIANT_TYPE_UINT32)) {
    if (ParseSigned(text, 0, UINT32_MAX, &v, &out_of_range))
      return g_variant_new_uint32(static_cast<uint32_t>(v));
    *why = out_of_range ? OutOfRange(text, "0 to " + std::to_string(UINT32_MAX))
                        : NotA("a whole number from 0", text);
    return nullptr;
  }
  if (g_variant_is_of_type(model, G_VARIANT_TYPE_INT64)) {
    if (ParseSigned(text, INT64_MIN, INT64_MAX, &v, &out_of_range)) return g_variant_new_int64(v);
    *why = out_of_range
               ? OutOfRange(text, std::to_string(INT64_MIN) + " to " + std::to_string(INT64_MAX))
               : NotA("a whole number", text);
    return nullptr;
  }
  *why = NotA("a kind of value that analyzer-host cannot set", text);
  return nullptr;
}

std::string SigrokValue::Format(uint32_t key, GVariant* value) {
  // Has to come before the plain 64-bit case below, which would show a rate as a bare number.
  if (key == SR_CONF_SAMPLERATE && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT64)) {
    return Rate(g_variant_get_uint64(value));
  }
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
    // Both words can be read back by ParseBool.
    return g_variant_get_boolean(value) ? "on" : "off";
  }
  // Given as it is, because GLib's printing would put quotes around it.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
    return g_variant_get_string(value, nullptr);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT64)) {
    return std::to_string(g_variant_get_uint64(value));
  }
  return Printed(value);
}

std::string SigrokValue::FormatList(uint32_t key, GVariant* list) {
  std::vector<std::string> words;
  // A driver tells its rates as a dictionary with a range or a list of rates. A lookup gives null
  // if the entry is missing or of another type, and otherwise a reference to be dropped here.
  if (key == SR_CONF_SAMPLERATE && g_variant_is_of_type(list, G_VARIANT_TYPE_VARDICT)) {
    GVariant* steps = g_variant_lookup_value(list, "samplerate-steps", G_VARIANT_TYPE("at"));
    GVariant* rates = g_variant_lookup_value(list, "samplerates", G_VARIANT_TYPE("at"));
    std::string text;
    gsize n = 0;
    if (steps != nullptr) {
      const guint64* s =
          static_cast<const guint64*>(g_variant_get_fixed_array(steps, &n, sizeof(guint64)));
      // The three numbers are the lowest rate, the highest and the step. Any other count leaves
      // the text empty, and the dictionary is printed raw unless a list of rates follows. The
      // array belongs to steps, so it is read before the unref.
      if (n == 3) text = "from " + Rate(s[0]) + " to " + Rate(s[1]) + " in steps of " + Rate(s[2]);
      g_variant_unref(steps);
    }
    if (rates != nullptr) {
      const guint64* r =
          static_cast<const guint64*>(g_variant_get_fixed_array(rates, &n, sizeof(guint64)));
      for (gsize i = 0; i < n; ++i)
        words.push_back(Rate(r[i]));
      // Replaces the range text if the dictionary has both entries.
      text = Joined(words, ", ");
      g_variant_unref(rates);
    }
    return text.empty() ? Printed(list) : text;
  }
  if (key == SR_CONF_TRIGGER_MATCH && g_variant_is_of_type(list, G_VARIANT_TYPE("ai"))) {
    gsize n = 0;
    const gint32* m =
        static_cast<const gint32*>(g_variant_get_fixed_array(list, &n, sizeof(gint32)));
    // Rising and falling, for example, come out as "r f".
    for (gsize i = 0; i < n; ++i)
      words.push_back(std::string(1, TriggerLetter(m[i])));
    return Joined(words, " ");
  }
  if (g_variant_is_of_type(list, G_VARIANT_TYPE_STRING_ARRAY)) {
    gsize n = 0;
    const gchar** strings = g_variant_get_strv(list, &n);
    for (gsize i = 0; i < n; ++i)
      words.push_back(strings[i]);
    // Frees only the array: the strings in it belong to the list.
    g_free(strings);
    return Joined(words, ", ");
  }
  // Lists of other types, or a rate or trigger key with an unexpected type, still get a readable
  // form.
  return Printed(list);
}
