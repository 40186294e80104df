#include "VcdTimeStep.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Divisor.h"
#include "TextNumbers.h"
#include "VcdLexer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using Place = VcdTimeStep::Place;

// Each thread reads a window of the file at a time into a buffer of its own: mapping the file
// instead costs more here in page faults and in unmapping while other threads run. A window that
// stays in the core's cache from the copy to the scan: 2 MiB ones took a quarter longer.
constexpr uint64_t kWindow = uint64_t{256} << 10;
// A thread for every so many bytes, up to kThreads.
constexpr uint64_t kBytesPerThread = uint64_t{16} << 20;
constexpr unsigned kThreads = 8;

uint64_t Gcd(uint64_t a, uint64_t b) {
  return GreatestCommonDivisor(a, b);
}

void AddTime(uint64_t time, uint64_t& step) {
  if (time != 0 && (step == 0 || time % step != 0)) step = Gcd(time, step);
}

// The piece being read: the words that begin in [data, owned), in bytes up to end.
struct Text {
  const char* data;
  const char* owned;
  const char* end;
  bool at_word;
  bool last;
};

// The time of a timestamp word; false for none. A word cut by the end of the data is longer than
// kTail: it is a timestamp only as "#N." with zeros up to the cut, and the reader refuses it
// unless zeros follow to its end.
bool TimeOf(std::string_view word, bool cut, uint64_t& time) {
  bool fraction = false;
  if (!cut) return VcdLexer::ParseTimestamp(word, time, fraction);
  const size_t dot = word.find('.');
  if (dot == std::string_view::npos) return false;
  for (const char d : word.substr(dot + 1)) {
    if (d != '0') return false;
  }
  return TextNumbers::ParseUnsigned(word.substr(1, dot - 1), UINT64_MAX, time);
}

// What the word [word, word_end) does to the reading at `place`, as the reader takes it; a
// timestamp's time goes into `step`.
Place Word(const char* word, const char* word_end, bool cut, Place place, uint64_t& step) {
  const std::string_view text(word, static_cast<size_t>(word_end - word));
  switch (place) {
    case VcdTimeStep::kSkipped:
      return VcdLexer::IsEnd(text) ? VcdTimeStep::kValue : VcdTimeStep::kSkipped;
    case VcdTimeStep::kIdentifier:
      return VcdTimeStep::kValue;
    default:
      break;
  }
  if (text[0] == '#') {
    uint64_t time = 0;
    if (TimeOf(text, cut, time)) AddTime(time, step);
    return VcdTimeStep::kValue;
  }
  if (VcdLexer::TakesIdentifier(text[0])) return VcdTimeStep::kIdentifier;
  if (text[0] == '$' && VcdLexer::OfBodyKeyword(text) == VcdLexer::BodyKeyword::kSkipped)
    return VcdTimeStep::kSkipped;
  return VcdTimeStep::kValue;  // scalar changes, the keywords of values; the reader's errors
}

// The first word in [p, end) of `text` led by '$' or, unless `dollar_only`, '#': the only words
// that change the step, or the place in a section. Thirty-two bytes at a time where the machine
// can, each looked at with the byte before it, as the identifier codes of a dump hold both often:
// a mark after a byte up to ' ' (or above 0x7f) is then looked at closely.
const char* NextMark(const Text& text, const char* p, const char* end, bool dollar_only) {
  const char other = dollar_only ? '$' : '#';
  if (p < end && p == text.data) {
    if (text.at_word && (*p == '$' || *p == other)) return p;
    ++p;
  }
#if defined(__SSE2__)
  const __m128i hash = _mm_set1_epi8(other);
  const __m128i dollar = _mm_set1_epi8('$');
  const __m128i above_space = _mm_set1_epi8('!');
  const auto marks = [&](const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
    const __m128i mark = _mm_or_si128(_mm_cmpeq_epi8(bytes, hash), _mm_cmpeq_epi8(bytes, dollar));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(mark, _mm_cmplt_epi8(before, above_space))));
  };
  while (end - p >= 32) {
    unsigned mask = marks(p) | marks(p + 16) << 16;
    while (mask != 0) {
      const char* mark = p + __builtin_ctz(mask);
      if (VcdLexer::IsBlank(mark[-1])) return mark;
      mask &= mask - 1;
    }
    p += 32;
  }
#endif
  for (; p < end; ++p) {
    if ((*p == '$' || *p == other) && VcdLexer::IsBlank(p[-1])) return p;
  }
  return end;
}

// Whether the words that begin in [floor, at), counted back from `at`, leave the word at `at` to
// be an identifier code: an odd number of words led by a vector or real value's letter follow
// the last word that is not, or `floor`, where a value may stand.
bool IdentifierAt(const char* floor, const char* at) {
  bool identifier = false;
  const char* q = at;
  // `at` lies before `floor` when the word that ends at `floor` went on past the piece.
  if (q < floor) return false;
  for (;;) {
    while (q > floor && VcdLexer::IsBlank(q[-1]))
      --q;
    if (q == floor) return identifier;
    const char* word = q;
    while (word > floor && !VcdLexer::IsBlank(word[-1]))
      --word;
    if (!VcdLexer::TakesIdentifier(*word)) return identifier;
    identifier = !identifier;
    q = word;
  }
}

// A reading from where a value may stand, split at the first word $end, after which a reading
// from any place stands there too.
struct Split {
  uint64_t before = 0;                // the step of the timestamps before that $end, or of all
  const char* end = nullptr;          // the end of that $end; null when there is none
  uint64_t after = 0;                 // the step of the timestamps after it
  Place place = VcdTimeStep::kValue;  // where the reading stands at the piece's end
};

// Reads the words of `text` that begin in [from, owned), `from` being no word's middle, from
// where a value may stand. Only the words led by '#' or '$' are looked at: every other word
// leaves a value's place next unless it takes an identifier code, which counting back tells.
Split Run(const Text& text, const char* from) {
  Split split;
  uint64_t step = 0;
  Place place = VcdTimeStep::kValue;
  const char* p = from;
  while (p < text.owned) {
    const char* mark = NextMark(text, p, text.owned, place == VcdTimeStep::kSkipped);
    if (mark == text.owned) break;
    const char* word_end = VcdLexer::WordEnd(mark, text.end);
    const bool cut = word_end == text.end && !text.last;
    const Place at =
        place == VcdTimeStep::kValue && IdentifierAt(from, mark) ? VcdTimeStep::kIdentifier : place;
    place = Word(mark, word_end, cut, at, step);
    if (split.end == nullptr &&
        VcdLexer::IsEnd(std::string_view(mark, static_cast<size_t>(word_end - mark)))) {
      split.end = word_end;
      split.before = step;
      step = 0;
    }
    p = word_end;
  }
  if (place == VcdTimeStep::kValue && IdentifierAt(from, text.owned))
    place = VcdTimeStep::kIdentifier;
  (split.end != nullptr ? split.after : split.before) = step;
  split.place = place;
  return split;
}

}  // namespace

VcdTimeStep::Outcome VcdTimeStep::ScanPiece(const char* data, size_t size, const Piece& piece) {
  const Text text{data, data + std::min(piece.owned, size), data + size, piece.at_word, piece.last};
  // A word cut by the piece's start is the piece's before.
  const char* start =
      piece.at_word ? data : std::min(VcdLexer::WordEnd(data, text.end), text.owned);

  // Word by word from each place up to the first word that takes no identifier code: after it
  // each reading stands where a value may, or in a section.
  uint64_t first_steps[kPlaces] = {};
  Place places[kPlaces] = {kValue, kIdentifier, kSkipped};
  const char* p = start;
  bool agreed = false;
  while (!agreed) {
    while (p < text.owned && VcdLexer::IsBlank(*p))
      ++p;
    if (p >= text.owned) break;
    const char* word_end = VcdLexer::WordEnd(p, text.end);
    const bool cut = word_end == text.end && !text.last;
    for (int i = 0; i < kPlaces; ++i)
      places[i] = Word(p, word_end, cut, places[i], first_steps[i]);
    agreed = !VcdLexer::TakesIdentifier(*p);
    p = word_end;
  }
  Outcome outcome;
  if (!agreed) {
    // The piece holds nothing but values and identifier codes.
    for (int i = 0; i < kPlaces; ++i) {
      outcome.step[i] = first_steps[i];
      outcome.end[i] = places[i];
    }
    return outcome;
  }
  // The rest is read once, from a value's place; a reading inside a section joins it after the
  // first $end.
  const Split split = Run(text, p);
  for (int i = 0; i < kPlaces; ++i) {
    uint64_t step = 0;
    if (places[i] == kValue) {
      step = Gcd(split.before, split.after);
      outcome.end[i] = split.place;
    } else if (split.end != nullptr) {
      step = split.after;
      outcome.end[i] = split.place;
    } else {
      outcome.end[i] = kSkipped;
    }
    outcome.step[i] = Gcd(step, first_steps[i]);
  }
  return outcome;
}

void VcdTimeStep::Follow(const Outcome& outcome, uint64_t& step, Place& place) {
  step = Gcd(step, outcome.step[place]);
  place = outcome.end[place];
}

uint64_t VcdTimeStep::Scan(const char* data, size_t size) {
  Piece whole;
  whole.owned = size;
  return ScanPiece(data, size, whole).step[kValue];
}

namespace {

// The reading of a thread's part of the file, from each place it may begin in; `ones` once every
// one of them (in the first part, the one from where a value may stand) has found the step 1,
// which nothing makes finer.
struct Span {
  VcdTimeStep::Outcome outcome;
  bool ones = false;
};

// The bytes [begin, end) of the file, `body` being where the body starts and `size` the file's
// size; false when a window cannot be read.
bool ScanRange(int fd, uint64_t body, uint64_t begin, uint64_t end, uint64_t size, bool (*stop)(),
               std::atomic<bool>& found_one, Span& span) {
  std::vector<char> buffer(static_cast<size_t>(kWindow + VcdTimeStep::kTail + 1));
  for (uint64_t at = begin; at < end; at += kWindow) {
    if (stop != nullptr && stop()) return false;
    // The first part has found the step 1, and so the file has it: what is left says nothing.
    if (found_one.load(std::memory_order_relaxed)) return true;
    // From the byte before the window, which tells whether its first byte may begin a word, to
    // the tail that finishes its last word.
    const uint64_t from = at == body ? at : at - 1;
    const uint64_t to = std::min(end, at + kWindow);
    const uint64_t through = std::min(size, to + VcdTimeStep::kTail);
    const size_t length = static_cast<size_t>(through - from);
    size_t got = 0;
    while (got < length) {
      const ssize_t n =
          ::pread(fd, buffer.data() + got, length - got, static_cast<off_t>(from + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    VcdTimeStep::Piece piece;
    piece.at_word = at == body || VcdLexer::IsBlank(buffer[0]);
    piece.owned = static_cast<size_t>(to - at);
    piece.last = through == size;
    const VcdTimeStep::Outcome window = VcdTimeStep::ScanPiece(
        buffer.data() + (at - from), static_cast<size_t>(through - at), piece);
    bool ones = true;
    for (int i = 0; i < VcdTimeStep::kPlaces; ++i) {
      VcdTimeStep::Place place = span.outcome.end[i];
      VcdTimeStep::Follow(window, span.outcome.step[i], place);
      span.outcome.end[i] = place;
      ones = ones && span.outcome.step[i] == 1;
    }
    // The body begins where a value may stand: that reading is the only one of the first part.
    if (begin == body && span.outcome.step[VcdTimeStep::kValue] == 1) {
      found_one.store(true, std::memory_order_relaxed);
      ones = true;
    }
    if (ones) {
      span.ones = true;
      return true;
    }
  }
  return true;
}

}  // namespace

uint64_t VcdTimeStep::ScanFile(const std::string& path, uint64_t offset, bool (*stop)()) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat info = {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) <= offset) {
    ::close(fd);
    return 0;
  }
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  const uint64_t total = size - offset;
  const unsigned threads = static_cast<unsigned>(
      std::clamp<uint64_t>(total / kBytesPerThread, 1,
                           std::min(kThreads, std::max(1u, std::thread::hardware_concurrency()))));
  std::vector<Span> spans(threads);
  std::vector<char> failed(threads, 0);
  std::atomic<bool> found_one{false};
  const uint64_t part = (total + threads - 1) / threads;
  const auto scan = [&](unsigned i) {
    const uint64_t begin = offset + i * part;
    const uint64_t end = std::min(size, begin + part);
    if (begin < end && !ScanRange(fd, offset, begin, end, size, stop, found_one, spans[i]))
      failed[i] = 1;
  };
  std::vector<std::thread> workers;
  for (unsigned i = 1; i < threads; ++i)
    workers.emplace_back(scan, i);
  scan(0);
  for (std::thread& worker : workers)
    worker.join();
  ::close(fd);
  uint64_t step = 0;
  Place place = kValue;
  for (unsigned i = 0; i < threads; ++i) {
    if (failed[i]) return 0;
  }
  for (unsigned i = 0; i < threads; ++i) {
    if (spans[i].ones) return 1;
    Follow(spans[i].outcome, step, place);
  }
  return step;
}
