#pragma once

#include <cstdint>

#include "AnalyzerExport.h"
#include "Channel.h"

// A sequence of typed items stored as one text, for settings strings.
//
// The encoding is the host's: items are separated by single blanks; a text is its byte length,
// ':' and the bytes themselves (so any bytes, blanks and line breaks included, survive); a number
// is plain decimal ('-' for negative); a Channel is its device id, index and data type as three
// numbers. Writes append at the end; reads take items from the front, in order.
//
// Every read either succeeds with the exact value written or returns false and leaves its
// argument and the read position unchanged: on empty, truncated or foreign input, numbers too
// large for the type, or a negative number read into an unsigned one. A failed read never reads
// out of bounds.
//
// An archive is a plain local object: every call is [any thread, one at a time per archive] (the
// tags are explained in Analyzer.h).
class ANALYZER_EXPORT SimpleArchive {
 public:
  // [any thread, one at a time per archive] An empty archive.
  SimpleArchive();
  ~SimpleArchive();

  // [any thread, one at a time per archive] Replaces the archive's text (copied) and starts reading
  // at its front. Null reads as empty.
  void SetString(const char* archive_string);
  // [any thread, one at a time per archive] The whole text; valid until the archive is next changed
  // or destroyed.
  const char* GetString();

  // [any thread, one at a time per archive] Appends one item; true.
  bool operator<<(const char* text);
  bool operator<<(const Channel& channel);
  bool operator<<(int32_t number);
  bool operator<<(uint32_t number);
  bool operator<<(uint64_t number);

  // [any thread, one at a time per archive] Reads the next item (see above). The text read stays
  // valid until the archive is next changed or destroyed.
  bool operator>>(const char*& text);
  bool operator>>(Channel& channel);
  bool operator>>(uint32_t& number);
  bool operator>>(uint64_t& number);

  SimpleArchive(const SimpleArchive&) = delete;
  SimpleArchive& operator=(const SimpleArchive&) = delete;

 private:
  struct Impl;
  Impl* impl_;
};
