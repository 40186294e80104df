/*
 * Counts the bytes and separators of the current line and throws when either passes its bound. The
 * line number and both counts carry over between Scan() calls, so chunks must come in input order.
 */
#include "TextLineBounds.h"

#include <cstring>
#include <string>

#include "CaptureError.h"

TextLineBounds::TextLineBounds(size_t most_bytes, size_t most_columns, char separator)
    : most_bytes_(most_bytes), most_columns_(most_columns), separator_(separator) {}

void TextLineBounds::Scan(const char* data, size_t size) {
  const char* const end = data + size;
  for (const char* p = data; p < end;) {
    const char* const line_end = static_cast<const char*>(std::memchr(p, '\n', end - p));
    const char* const stop = line_end != nullptr ? line_end : end;
    for (const char* q = p; q < stop; ++q) {
      // The count starts at 1, so with a bound of 3 the third separator makes it 4 and throws.
      if (*q == separator_ && ++columns_ > most_columns_) {
        throw CaptureError(line_, "line " + std::to_string(line_) + " has more than " +
                                      std::to_string(most_columns_) + " columns");
      }
    }
    length_ += static_cast<size_t>(stop - p);
    if (length_ > most_bytes_) {
      const bool mib = most_bytes_ % (size_t{1} << 20) == 0;
      throw CaptureError(line_, "line " + std::to_string(line_) + " is longer than " +
                                    (mib ? std::to_string(most_bytes_ >> 20) + " MiB"
                                         : std::to_string(most_bytes_) + " bytes"));
    }
    // The line goes on in the next chunk, so its counts are kept.
    if (line_end == nullptr) break;
    ++line_;
    length_ = 0;
    columns_ = 1;
    p = line_end + 1;
  }
}
