/*
 * Writes values into one text, items parted by a space, and reads them back in the order written.
 * Numbers are decimal; a text is stored as its byte count, a colon and its bytes, so it may itself
 * hold blanks and colons. Writes append at the end while reads advance a separate position from
 * the front, and SetString replaces the text and rewinds. A read that fails returns false and
 * leaves both the position and the caller's variable as they were.
 */
#include "SimpleArchive.h"

#include <cstring>
#include <deque>
#include <limits>
#include <string>

#include "TextOrEmpty.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

struct SimpleArchive::Impl {
  std::string text;
  size_t position = 0;                 // where the next read starts
  // A deque, since push_back leaves existing elements in place: pointers from earlier reads stay
  // valid until SetString clears it or the archive is destroyed.
  std::deque<std::string> read_texts;  // texts handed out by reads, kept for their pointers

  void Append(const std::string& item) {
    if (!text.empty()) text += ' ';
    text += item;
  }

  // Skips blanks from `at`; returns the new position.
  size_t SkipBlanks(size_t at) const {
    while (at < text.size() && IsBlank(text[at]))
      ++at;
    return at;
  }

  // Reads a decimal number at `at` into magnitude and sign; `at` moves past it. The number must
  // end at a blank, a ':' (when allowed) or the end of the text.
  bool ReadNumber(size_t& at, bool& negative, uint64_t& magnitude, bool colon_ends) const {
    size_t p = SkipBlanks(at);
    negative = p < text.size() && text[p] == '-';
    if (negative) ++p;
    if (p >= text.size() || !IsDigit(text[p])) return false;
    uint64_t value = 0;
    for (; p < text.size() && IsDigit(text[p]); ++p) {
      const uint64_t digit = static_cast<uint64_t>(text[p] - '0');
      // Tests before multiplying, as value * 10 + digit could wrap. At value 1844674407370955161 a
      // digit 5 still fits and gives the 64-bit maximum; with a digit 6 the bound drops to
      // 1844674407370955160 and the number is refused.
      if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
      value = value * 10 + digit;
    }
    if (p < text.size() && !IsBlank(text[p]) && !(colon_ends && text[p] == ':')) return false;
    magnitude = value;
    at = p;
    return true;
  }

  bool ReadUnsigned(size_t& at, uint64_t max, uint64_t& value) const {
    bool negative = false;
    uint64_t magnitude = 0;
    size_t p = at;
    if (!ReadNumber(p, negative, magnitude, false) || negative || magnitude > max) return false;
    value = magnitude;
    at = p;
    return true;
  }
};

SimpleArchive::SimpleArchive() : impl_(new Impl) {}
SimpleArchive::~SimpleArchive() {
  delete impl_;
}

void SimpleArchive::SetString(const char* archive_string) {
  impl_->text = host_detail::TextOrEmpty(archive_string);
  impl_->position = 0;
  impl_->read_texts.clear();
}

const char* SimpleArchive::GetString() {
  return impl_->text.c_str();
}

// The text "a b" becomes "3:a b", and null becomes "0:", which reads back as an empty text.
bool SimpleArchive::operator<<(const char* text) {
  const std::string value = host_detail::TextOrEmpty(text);
  impl_->Append(std::to_string(value.size()) + ":" + value);
  return true;
}

bool SimpleArchive::operator<<(const Channel& channel) {
  impl_->Append(std::to_string(channel.device_id) + " " + std::to_string(channel.channel_index) +
                " " + std::to_string(static_cast<uint32_t>(channel.data_type)));
  return true;
}

bool SimpleArchive::operator<<(int32_t number) {
  impl_->Append(std::to_string(number));
  return true;
}

bool SimpleArchive::operator<<(uint32_t number) {
  impl_->Append(std::to_string(number));
  return true;
}

bool SimpleArchive::operator<<(uint64_t number) {
  impl_->Append(std::to_string(number));
  return true;
}

bool SimpleArchive::operator>>(const char*& text) {
  Impl& impl = *impl_;
  size_t p = impl.position;
  bool negative = false;
  uint64_t length = 0;
  if (!impl.ReadNumber(p, negative, length, true) || negative) return false;
  if (p >= impl.text.size() || impl.text[p] != ':') return false;
  ++p;
  // Compares with what is left rather than computing p + length, which could wrap for a huge
  // length; p is at most the text's size here, so the subtraction cannot.
  if (length > impl.text.size() - p) return false;
  const size_t end = p + static_cast<size_t>(length);
  // The counted bytes must end at a blank or the text's end: "3:hello" is refused because an 'l'
  // follows the third byte.
  if (end < impl.text.size() && !IsBlank(impl.text[end])) return false;
  impl.read_texts.push_back(impl.text.substr(p, static_cast<size_t>(length)));
  impl.position = end;
  text = impl.read_texts.back().c_str();
  return true;
}

bool SimpleArchive::operator>>(Channel& channel) {
  Impl& impl = *impl_;
  size_t p = impl.position;
  uint64_t device = 0;
  uint64_t index = 0;
  uint64_t type = 0;
  // The three reads share the local p, so a failure at the second or third number does not consume
  // the first. The limits make the narrowing casts below lossless.
  if (!impl.ReadUnsigned(p, std::numeric_limits<uint64_t>::max(), device) ||
      !impl.ReadUnsigned(p, std::numeric_limits<uint32_t>::max(), index) ||
      !impl.ReadUnsigned(p, kDigitalChannel, type))
    return false;
  channel = Channel(device, static_cast<uint32_t>(index), static_cast<ChannelDataType>(type));
  impl.position = p;
  return true;
}

bool SimpleArchive::operator>>(uint32_t& number) {
  uint64_t value = 0;
  if (!impl_->ReadUnsigned(impl_->position, std::numeric_limits<uint32_t>::max(), value))
    return false;
  number = static_cast<uint32_t>(value);
  return true;
}

bool SimpleArchive::operator>>(uint64_t& number) {
  return impl_->ReadUnsigned(impl_->position, std::numeric_limits<uint64_t>::max(), number);
}
