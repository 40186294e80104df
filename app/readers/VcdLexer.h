#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vcd_lexer {
struct BlankTable {
  std::array<bool, 256> is{};
  constexpr BlankTable() {
    for (unsigned char c : {' ', '\t', '\n', '\r', '\v', '\f'})
      is[c] = true;
  }
};
inline constexpr BlankTable kBlanks{};
}  // namespace vcd_lexer

// The words of a value change dump as its reader and the look ahead at its timestamps
// (VcdTimeStep) both see them: what parts words, where a word ends, what a timestamp is, and what
// a word led by '$' does in the body. One definition for both, so that the rate chosen ahead of
// reading is the one every timestamp the reader reads lands on.
class VcdLexer {
 public:
  static bool IsBlank(char c) { return vcd_lexer::kBlanks.is[static_cast<unsigned char>(c)]; }

  // The first blank in [p, end), or end: sixteen bytes at a time where the machine can, since a
  // simulator's dump is a third vector values of up to 32 bits and more.
  static const char* WordEnd(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i four = _mm_set1_epi8(4);
    while (end - p >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // '\t' to '\r' are 9 to 13: bytes - 9 at most 4, unsigned.
      const __m128i control = _mm_sub_epi8(bytes, tab);
      const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(bytes, space),
                                         _mm_cmpeq_epi8(_mm_min_epu8(control, four), control));
      const int mask = _mm_movemask_epi8(blank);
      if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
      p += 16;
    }
#endif
    while (p < end && !IsBlank(*p))
      ++p;
    return p;
  }

  // A timestamp word: '#', digits, and a fraction of zeros at most ("#12.0" is 12). False with
  // `fraction` set for a fraction that is not zero.
  static bool ParseTimestamp(std::string_view word, uint64_t& time, bool& fraction);

  // In the body, where a value may stand, a word led by 'b' or 'r' (a vector or real value) or
  // 's' (a string) leaves the next word to be its identifier code, whatever that code looks like
  // ("b1010 #1" changes the signal "#1").
  static bool TakesIdentifier(char first) {
    switch (first) {
      case 'b':
      case 'B':
      case 'r':
      case 'R':
      case 's':
      case 'S':
        return true;
      default:
        return false;
    }
  }

  // What a word led by '$' does in the body, where a value may stand.
  enum class BodyKeyword {
    kValues,   // $dumpvars, $dumpall, $dumpon, $dumpoff and their $end: values and timestamps go on
    kSkipped,  // $comment, $attrbegin and every keyword not known: skipped up to the word $end
    kHeader,   // $var, $scope, $upscope, $timescale, $enddefinitions: no place in the body
  };
  static BodyKeyword OfBodyKeyword(std::string_view word);

  // The word that ends a section.
  static bool IsEnd(std::string_view word) {
    return word == "$end";
  }
};
