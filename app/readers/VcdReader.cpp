#include "VcdReader.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kLittleEndian = false;
#else
constexpr bool kLittleEndian = true;
#endif
#include <utility>

#include "CaptureError.h"
#include "ShownText.h"
#include "TextCase.h"
#include "TextNumbers.h"
#include "VcdLexer.h"

namespace {

// Longest word kept across chunk boundaries. VCD words are short; a longer one means the input
// is no VCD, and holding it would mean holding the file.
constexpr size_t kMaxWord = size_t{1} << 20;
// Longest reference and scope path, and most bytes all channel names may take together: a
// real dump's names are short, and the names are kept for the whole run.
constexpr size_t kMaxName = 4096;
constexpr size_t kMaxNameBytes = size_t{16} << 20;
// Most bytes the full scope paths of channels take beside their names. They only let a user
// name a channel by the tail of its path, so past this they are left out rather than refused.
constexpr size_t kMaxPathBytes = size_t{16} << 20;
// Longest header section that is collected word by word ($var, $scope, $timescale).
constexpr size_t kMaxSectionWords = 16;
// Labels of sigrok-cli's analog lines named in the warning that tells of them.
constexpr size_t kAnalogLabelsShown = 4;
// Transitions handed to the sink at once.
constexpr size_t kBatch = size_t{1} << 14;
// Identifier codes of one or two printable characters are looked up in a table.
constexpr int kIdChars = 94;  // '!' to '~'

// The words as VcdLexer parts them, which the time step scan shares.
inline bool IsSpace(char c) {
  return VcdLexer::IsBlank(c);
}

inline const char* SkipWord(const char* p, const char* end) {
  return VcdLexer::WordEnd(p, end);
}

inline bool ParseTimestamp(std::string_view word, uint64_t& time, bool& fraction) {
  return VcdLexer::ParseTimestamp(word, time, fraction);
}

// A word as the user should see it in a message: quoted, cut short, unprintable bytes escaped.
std::string Shown(std::string_view word) {
  return "'" + ShownText::Plain(word, 40) + "'";
}

// A name from the input (a reference or a scope path) in a message.
std::string Named(std::string_view name) {
  return ShownText::Plain(name, 80);
}

int ShortIdIndex(std::string_view id) {
  auto code = [](char c) { return static_cast<int>(static_cast<unsigned char>(c)) - '!'; };
  if (id.size() == 1) {
    const int a = code(id[0]);
    return a >= 0 && a < kIdChars ? a : -1;
  }
  if (id.size() == 2) {
    const int a = code(id[0]);
    const int b = code(id[1]);
    if (a < 0 || a >= kIdChars || b < 0 || b >= kIdChars) return -1;
    return kIdChars + a * kIdChars + b;
  }
  return -1;
}

// The identifier code of one or two characters at `id`, ended by a blank before `end`: its index
// in the table of short codes, with `after` set to the blank; -1 for anything else.
inline int ShortCodeAt(const char* id, const char* end, const char*& after) {
  if (end - id < 2) return -1;
  const unsigned a = static_cast<unsigned>(static_cast<unsigned char>(id[0])) - '!';
  if (a >= static_cast<unsigned>(kIdChars)) return -1;
  if (IsSpace(id[1])) {
    after = id + 1;
    return static_cast<int>(a);
  }
  if (end - id < 3 || !IsSpace(id[2])) return -1;
  const unsigned b = static_cast<unsigned>(static_cast<unsigned char>(id[1])) - '!';
  if (b >= static_cast<unsigned>(kIdChars)) return -1;
  after = id + 2;
  return kIdChars + static_cast<int>(a) * kIdChars + static_cast<int>(b);
}

constexpr uint64_t kPowersOfTen[9] = {1,      10,      100,      1000,     10000,
                                      100000, 1000000, 10000000, 100000000};

// The decimal digits that begin the eight bytes at p (at most eight), as a number, with `count`
// set to how many there were: the bytes are looked at together rather than one after another.
inline uint64_t EightDigits(const char* p, unsigned& count) {
  uint64_t bytes = 0;
  std::memcpy(&bytes, p, 8);
  if (!kLittleEndian) bytes = __builtin_bswap64(bytes);
  // A byte is a digit when its high half is 3 and its low half plus 6 does not carry past 15.
  const uint64_t not_digit =
      ((bytes & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull) |
      (((bytes & 0x0F0F0F0F0F0F0F0Full) + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull);
  count = not_digit == 0 ? 8 : static_cast<unsigned>(__builtin_ctzll(not_digit)) / 8;
  if (count == 0) return 0;
  // The digits' values, moved up so that the missing ones are leading zeros, then combined in
  // pairs, fours and the eight.
  uint64_t v = (bytes & 0x0F0F0F0F0F0F0F0Full) << (8 * (8 - count));
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
  v = (v * 10000 + (v >> 32)) & 0x00000000FFFFFFFFull;
  return v;
}

// What a scalar value character says of a signal's level.
enum class ScalarValue {
  kLow,        // 0, l
  kHigh,       // 1, h
  kUnknown,    // x, z, u, w, -: read as low, and reported
  kNotAValue,  // any other character: the word is no scalar change
};

ScalarValue ScalarOf(char c) {
  switch (c) {
    case '0':
    case 'l':
    case 'L':
      return ScalarValue::kLow;
    case '1':
    case 'h':
    case 'H':
      return ScalarValue::kHigh;
    case 'x':
    case 'X':
    case 'z':
    case 'Z':
    case 'u':
    case 'U':
    case 'w':
    case 'W':
    case '-':
      return ScalarValue::kUnknown;
    default:
      return ScalarValue::kNotAValue;
  }
}

// Errors of the body, kept out of the way of its common path.
[[noreturn]] [[gnu::noinline]] void FailTimestamp(uint64_t line, std::string_view word) {
  const std::string_view digits = word.substr(1);
  bool all_digits = !digits.empty();
  for (char d : digits)
    all_digits = all_digits && d >= '0' && d <= '9';
  throw CaptureError(line, all_digits ? "timestamp " + std::string(word) + " is too large"
                                      : "bad timestamp " + Shown(word));
}

// A bit-select word of a reference, "[3]" or "[7:0]": joined to the name without a blank.
bool IsBitSelect(std::string_view word) {
  return word.size() >= 2 && word.front() == '[' && word.back() == ']';
}

// A word that begins a line of sigrok-cli's analog values in its VCD output, "A0:": a channel name
// and a colon, which nothing else in a dump's body looks like.
bool IsAnalogLabel(std::string_view word) {
  if (word.size() < 2 || word.back() != ':') return false;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(word[0])) return false;
  for (size_t i = 1; i + 1 < word.size(); ++i) {
    const char c = word[i];
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

std::string Counted(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

[[noreturn]] [[gnu::noinline]] void FailBackwards(uint64_t line, uint64_t time, uint64_t last) {
  throw CaptureError(line, "timestamp goes backwards (#" + std::to_string(time) + " after #" +
                               std::to_string(last) + ")");
}

// Where a template and the chunks read from it deliver: nothing, since a chunk's transitions
// wait in its batch and it has nothing else to tell.
class NoSink final : public CaptureSink {
 public:
  void Begin(const Header&) override {}
  void Transitions(const Transition*, size_t) override {}
  void Publish(uint64_t) override {}
  void End(uint64_t) override {}
  void Warning(uint64_t, const std::string&) override {}
};

NoSink no_sink;

}  // namespace

VcdReader::VcdReader(CaptureSink& sink, Options options)
    : sink_(&sink), options_(std::move(options)), short_ids_(kIdChars + kIdChars * kIdChars, -1) {}

VcdReader::~VcdReader() = default;

void VcdReader::Feed(const char* data, size_t size) {
  const char* p = data;
  const char* const end = data + size;

  if (!carry_.empty()) {
    const char* q = p;
    while (q < end && !IsSpace(*q))
      ++q;
    if (carry_.size() + static_cast<size_t>(q - p) > kMaxWord) {
      Fail(carry_line_, "a word longer than 1 MiB; this is not a value change dump");
    }
    carry_.append(p, q);
    p = q;
    if (p < end) {
      word_line_ = carry_line_;
      word_end_ = fed_ + static_cast<uint64_t>(p - data);
      std::string word;
      word.swap(carry_);
      Word(word);
    }
  }

  while (p < end) {
    while (p < end && IsSpace(*p)) {
      if (*p == '\n') ++line_;
      ++p;
    }
    if (p == end) break;
    // The body of a dump is mostly timestamps and scalar changes of 1- or 2-character
    // identifier codes: whole words of those kinds take a short way; everything else, errors and
    // words cut by the end of the chunk included, goes the general one.
    if (quick_ && state_ == State::kBody) {
      word_line_ = line_;
      const char* after = QuickBodyWord(p, end);
      if (after != nullptr) {
        // Most words end their line.
        if (*after == '\n') {
          ++line_;
          ++after;
        }
        p = after;
        continue;
      }
    }
    const char* start = p;
    p = SkipWord(p, end);
    if (p == end) {
      // The word may go on in the next chunk.
      if (static_cast<size_t>(p - start) > kMaxWord) {
        Fail(line_, "a word longer than 1 MiB; this is not a value change dump");
      }
      carry_.assign(start, p);
      carry_line_ = line_;
      break;
    }
    word_line_ = line_;
    word_end_ = fed_ + static_cast<uint64_t>(p - data);
    const std::string_view word(start, static_cast<size_t>(p - start));
    Word(word);
  }
  fed_ += size;

  FlushBatch();
  PublishSettled();
}

// Between chunks: everything before the open sample is settled, unless a level at sample 0 is
// still awaited.
void VcdReader::PublishSettled() {
  if (begun_ && awaited_ == 0 && sample_ > published_) {
    published_ = sample_;
    sink_->Publish(sample_);
  }
}

void VcdReader::Finish() {
  if (!carry_.empty()) {
    // Many writers leave the last line unterminated.
    word_line_ = carry_line_;
    word_end_ = fed_;
    std::string word;
    word.swap(carry_);
    FinalWord(word);
  }
  switch (state_) {
    case State::kHeader:
      if (first_word_) Fail(0, "no value change dump header (empty input)");
      Fail(word_line_, "missing $enddefinitions");
    case State::kSection:
      Fail(section_line_, KeywordText(section_) + " has no $end");
    case State::kSkip:
      if (skip_return_ == State::kHeader) Fail(word_line_, "missing $enddefinitions");
      break;  // an unterminated comment at the end of the dump
    case State::kVectorId:
    case State::kRealId:
      Fail(word_line_, "the last value has no identifier code");
    case State::kBody:
    case State::kAnalogLine:
      break;
  }
  if (!starting_.empty()) SettleStarts();
  CloseSample();
  FlushBatch();
  WarnAnalogLines();
  ReportChannels();
  sink_->End(have_time_ ? sample_ + 1 : 0);
}

// The last word of an input that does not end in a blank may be cut short: a timestamp that goes
// backwards or a change of an unknown signal there says so rather than blame the dump.
void VcdReader::FinalWord(std::string_view word) {
  if (state_ == State::kBody && !word.empty()) {
    uint64_t time = 0;
    bool fraction = false;
    if (ParseTimestamp(word, time, fraction) && have_time_ && time < last_time_) {
      Fail(word_line_, "the capture ends inside a timestamp (" + Shown(word) + " after #" +
                           std::to_string(last_time_) + ")");
    }
    if (ScalarOf(word[0]) != ScalarValue::kNotAValue &&
        (word.size() == 1 || FindSignal(word.substr(1)) < 0)) {
      Fail(word_line_, "the capture ends inside a value change (" + Shown(word) + ")");
    }
  }
  if (state_ == State::kVectorId && FindSignal(word) < 0) {
    Fail(word_line_, "the capture ends inside a value change (" + Shown(word) + ")");
  }
  Word(word);
}

// Every keyword the reader acts on, with its text.
const VcdReader::KeywordName VcdReader::kKeywordNames[] = {
    {"$end", Keyword::kEnd},
    {"$var", Keyword::kVar},
    {"$scope", Keyword::kScope},
    {"$upscope", Keyword::kUpscope},
    {"$timescale", Keyword::kTimescale},
    {"$enddefinitions", Keyword::kEnddefinitions},
    {"$dumpvars", Keyword::kDumpvars},
    {"$dumpall", Keyword::kDumpall},
    {"$dumpon", Keyword::kDumpon},
    {"$dumpoff", Keyword::kDumpoff},
};

VcdReader::Keyword VcdReader::KeywordOf(std::string_view word) {
  if (word.empty() || word[0] != '$') return Keyword::kNone;
  for (const KeywordName& name : kKeywordNames) {
    if (word == name.text) return name.keyword;
  }
  return Keyword::kOther;
}

std::string VcdReader::KeywordText(Keyword keyword) {
  for (const KeywordName& name : kKeywordNames) {
    if (keyword == name.keyword) return std::string(name.text);
  }
  return "a section";
}

void VcdReader::Word(std::string_view word) {
  if (first_word_) {
    first_word_ = false;
    if (word.substr(0, 3) == "\xEF\xBB\xBF") word.remove_prefix(3);
    if (word.empty()) return;
  }
  switch (state_) {
    case State::kBody:
      BodyWord(word);
      return;
    case State::kHeader:
      HeaderWord(word);
      return;
    case State::kSection:
      if (KeywordOf(word) == Keyword::kEnd) {
        SectionEnd();
      } else {
        if (section_words_.size() >= kMaxSectionWords)
          Fail(section_line_, KeywordText(section_) + " has no $end");
        section_words_.emplace_back(word);
      }
      return;
    case State::kSkip:
      if (VcdLexer::IsEnd(word)) state_ = skip_return_;
      return;
    case State::kVectorId:
      VectorChange(word);
      return;
    case State::kRealId:
      RealChange(word);
      return;
    case State::kAnalogLine:
      if (word_line_ == analog_.line) return;
      state_ = State::kBody;
      BodyWord(word);
      return;
  }
}

void VcdReader::HeaderWord(std::string_view word) {
  uint64_t time = 0;
  bool fraction = false;
  const bool timestamp = ParseTimestamp(word, time, fraction) || fraction;
  const Keyword keyword = KeywordOf(word);
  switch (keyword) {
    case Keyword::kDumpvars:
    case Keyword::kDumpall:
    case Keyword::kDumpon:
    case Keyword::kDumpoff:
      break;
    case Keyword::kNone:
      if (timestamp) break;
      if (word_line_ == 1 && word == "GHDLwave") {
        Fail(word_line_,
             "this is GHDL's own waveform format (GHW), not a value change dump: have GHDL write "
             "a VCD or an FST (ghdl -r ... --vcd=FILE or --fst=FILE)");
      }
      Fail(word_line_, "unexpected " + Shown(word) + " in the header of the value change dump");
    case Keyword::kTimescale:
    case Keyword::kScope:
    case Keyword::kUpscope:
    case Keyword::kVar:
    case Keyword::kEnddefinitions:
      state_ = State::kSection;
      section_ = keyword;
      section_words_.clear();
      section_line_ = word_line_;
      return;
    case Keyword::kEnd:
      return;  // a stray $end: nothing to close
    case Keyword::kOther:
      // $comment, $date, $version and sections this reader does not know.
      state_ = State::kSkip;
      skip_return_ = State::kHeader;
      return;
  }
  // Some writers leave $enddefinitions out: the body plainly begins here.
  Warn(word_line_, "no $enddefinitions before " + Shown(word) + "; reading on from there");
  EndDefinitions(word_end_ - word.size());
  BodyWord(word);
}

void VcdReader::SectionEnd() {
  state_ = State::kHeader;
  switch (section_) {
    case Keyword::kTimescale:
      ParseTimescale();
      return;
    case Keyword::kScope:
      if (section_words_.empty()) Fail(section_line_, "$scope has no name");
      OpenScope(section_words_.size() >= 2 ? section_words_[1] : section_words_[0]);
      return;
    case Keyword::kUpscope:
      if (scope_ >= 0) scope_ = scopes_[static_cast<size_t>(scope_)].parent;
      return;
    case Keyword::kVar:
      DeclareVar();
      return;
    case Keyword::kEnddefinitions:
      EndDefinitions(word_end_);
      return;
    default:
      return;  // only the sections above are collected
  }
}

void VcdReader::ParseTimescale() {
  std::string text;
  std::string words;
  for (const std::string& w : section_words_) {
    text += w;
    if (!words.empty()) words += ' ';
    words += w;
  }
  std::string unit;
  const Timebase::DurationFault fault = Timebase::ParseDuration(text, timescale_, unit);
  if (fault != Timebase::DurationFault::kNone) {
    Fail(section_line_, "bad $timescale '" + ShownText::Plain(words, 40) +
                            "': " + Timebase::Describe(fault, Shown(unit)));
  }
  timescale_text_ = ShownText::Plain(text.substr(0, text.size() - unit.size()), 24) + " " + unit;
  timescale_line_ = section_line_;
  have_timescale_ = true;
}

void VcdReader::DeclareVar() {
  const std::vector<std::string>& w = section_words_;
  if (w.size() < 4) {
    Fail(section_line_, "$var needs a type, a size, an identifier code and a reference");
  }
  const std::string type = TextCase::Lower(w[0]);
  if (type == "port") {
    Fail(section_line_,
         "this is an extended VCD ($var port, as $dumpports writes it), whose port values are "
         "not read: dump the signals with $dumpvars for a four-state VCD");
  }
  uint64_t size = 0;
  if (!TextNumbers::ParseUnsigned(w[1], UINT32_MAX, size)) {
    Fail(section_line_, "bad size " + Shown(w[1]) + " in $var");
  }
  const std::string& id = w[2];
  // Tools write references with blanks ("USB D-", "STEP (Y axis)"); a bit-select joins on.
  std::string reference = w[3];
  for (size_t i = 4; i < w.size(); ++i) {
    if (!IsBitSelect(w[i])) reference += ' ';
    reference += w[i];
  }

  Kind kind = KindOfType(type);
  if (kind == kKinds && size == 0) {
    kind = kOther;
  } else if (kind == kKinds && size > 1) {
    kind = kVector;
  }
  const bool analysed = kind == kKinds;

  int32_t index = FindSignal(id);
  if (index >= 0) {
    if (signals_[index].analysed != analysed) {
      Fail(section_line_, "identifier code " + Shown(id) + " is declared with different sizes");
    }
  } else {
    if (signals_.size() >= static_cast<size_t>(kUnvalued))
      Fail(section_line_, "more than " + std::to_string(kUnvalued) + " variables");
    index = static_cast<int32_t>(signals_.size());
    signals_.emplace_back();
    signals_.back().analysed = analysed;
    const int short_index = ShortIdIndex(id);
    if (short_index >= 0) {
      // A signal's first value goes the general way: the short way sees only its changes.
      short_ids_[short_index] = analysed ? kUnvalued + index : -2 - index;
      signals_.back().short_index = short_index;
    } else {
      long_ids_.emplace(id, index);
    }
  }

  if (!analysed) {
    Skipped& skipped = skipped_[kind];
    if (skipped.count++ == 0) skipped.first = Named(reference);
    if (first_skipped_line_ == 0) first_skipped_line_ = section_line_;
    return;
  }
  if (reference.size() > kMaxName)
    Fail(section_line_, "the reference " + Named(reference) + " is longer than " +
                            std::to_string(kMaxName) + " characters");
  signals_[index].channels.push_back(static_cast<uint32_t>(channels_.size()));
  signals_[index].delivered.push_back(static_cast<uint32_t>(channels_.size()));
  channels_.push_back({std::move(reference), scope_});
}

VcdReader::Kind VcdReader::KindOfType(std::string_view type) {
  static constexpr std::pair<std::string_view, Kind> kTypes[] = {
      {"real", kReal},   {"realtime", kReal}, {"shortreal", kReal},
      {"event", kEvent}, {"string", kString},
  };
  for (const auto& [name, kind] : kTypes) {
    if (type == name) return kind;
  }
  return kKinds;
}

void VcdReader::OpenScope(const std::string& name) {
  const size_t outer = scope_ >= 0 ? scopes_[static_cast<size_t>(scope_)].path_size : 0;
  const size_t path_size = outer + name.size() + 1;
  if (path_size > kMaxName)
    Fail(section_line_, "the scope path of " + Named(name) + " is longer than " +
                            std::to_string(kMaxName) + " characters");
  scopes_.push_back({name, scope_, path_size});
  scope_ = static_cast<int32_t>(scopes_.size() - 1);
}

std::string VcdReader::PathOf(const ChannelDecl& channel) const {
  std::string path;
  path.reserve((channel.scope >= 0 ? scopes_[static_cast<size_t>(channel.scope)].path_size : 0) +
               channel.reference.size());
  std::vector<const std::string*> names;
  for (int32_t s = channel.scope; s >= 0; s = scopes_[static_cast<size_t>(s)].parent)
    names.push_back(&scopes_[static_cast<size_t>(s)].name);
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    path += **it;
    path += '.';
  }
  return path + channel.reference;
}

void VcdReader::EndDefinitions(uint64_t body_offset) {
  WarnSkipped();
  NameChannels();
  ChooseRate(body_offset);
  levels_.Resize(signals_.size());
  state_ = State::kBody;
}

void VcdReader::WarnSkipped() {
  static const char* const kNames[kKinds][2] = {{"vector", "vectors"},
                                                {"real", "reals"},
                                                {"string", "strings"},
                                                {"event", "events"},
                                                {"variable of size 0", "variables of size 0"}};
  uint64_t total = 0;
  std::string kinds;
  for (int kind = 0; kind < kKinds; ++kind) {
    const Skipped& skipped = skipped_[kind];
    if (skipped.count == 0) continue;
    total += skipped.count;
    if (!kinds.empty()) kinds += ", ";
    kinds += Counted(skipped.count, kNames[kind][0], kNames[kind][1]) + " (" + skipped.first +
             (skipped.count > 1 ? " and " + std::to_string(skipped.count - 1) + " more" : "") + ")";
  }
  if (total == 0) return;
  Warn(first_skipped_line_, "skipping " + Counted(total, "variable", "variables") + " that " +
                                (total == 1 ? "is" : "are") + " not a 1-bit signal: " + kinds);
}

void VcdReader::NameChannels() {
  // Views of the references, which stay where they are meanwhile.
  std::unordered_map<std::string_view, size_t> uses;
  uses.reserve(channels_.size());
  for (const ChannelDecl& c : channels_)
    ++uses[c.reference];
  // A name once given, and how many channels asked for it.
  std::unordered_map<std::string, uint32_t> given;
  given.reserve(channels_.size());
  header_.channels.resize(channels_.size());
  size_t name_bytes = 0;
  size_t path_bytes = 0;
  for (size_t i = 0; i < channels_.size(); ++i) {
    const ChannelDecl& c = channels_[i];
    CaptureSink::Channel& channel = header_.channels[i];
    const bool shared = uses.find(c.reference)->second > 1;
    std::string path = c.scope >= 0 || shared ? PathOf(c) : c.reference;
    std::string name = shared ? path : c.reference;
    // Two references of one name in one scope: the second is "top.clk#2".
    auto [it, fresh] = given.emplace(name, 1);
    if (!fresh) {
      std::string suffix;
      do {
        suffix = "#" + std::to_string(++it->second);
      } while (given.count(name + suffix) != 0);
      name += suffix;
      path += suffix;
      given.emplace(name, 1);
    }
    name_bytes += name.size();
    if (name_bytes > kMaxNameBytes)
      Fail(section_line_,
           "the channel names take more than " + std::to_string(kMaxNameBytes >> 20) + " MiB");
    if (path != name && path_bytes + path.size() <= kMaxPathBytes) {
      path_bytes += path.size();
      channel.path = std::move(path);
    }
    channel.name = std::move(name);
  }
  for (size_t i = 0; i < signals_.size(); ++i) {
    if (signals_[i].channels.size() < 2) continue;
    for (const uint32_t channel : signals_[i].channels)
      header_.channels[channel].source = static_cast<int64_t>(i);
  }
}

void VcdReader::ChooseRate(uint64_t body_offset) {
  Timebase::Duration unit;
  std::string what;
  if (options_.have_time_unit) {
    unit = options_.time_unit;
    what = "the time unit given";
  } else if (have_timescale_) {
    unit = timescale_;
    what = "the timescale " + timescale_text_;
  } else {
    what = "the time unit 1 ns";
    Warn(section_line_,
         "no $timescale: one time unit is read as 1 ns (give the unit with "
         "--time-unit)");
  }
  Timebase::Rate rate{options_.sample_rate_hz, ""};
  if (rate.hz == 0) {
    uint64_t step = 0;
    if (!Timebase::HasOwnRate(unit) && options_.time_step) step = options_.time_step(body_offset);
    rate = Timebase::ChooseRate(unit, what, step);
  }
  timebase_ = Timebase(unit, rate.hz);
  header_.sample_rate_hz = rate.hz;
  header_.rate_note = std::move(rate.note);
}

void VcdReader::BodyWord(std::string_view word) {
  const char c = word[0];
  if (c == '#') {
    Timestamp(word);
    return;
  }
  if (ScalarOf(c) != ScalarValue::kNotAValue) {
    ScalarChange(c, word.substr(1));
    return;
  }
  switch (c) {
    case 'b':
    case 'B':
      pending_value_.assign(word.substr(1));
      state_ = State::kVectorId;
      return;
    case 'r':
    case 'R':
    case 's':
    case 'S':
      state_ = State::kRealId;
      return;
    case '$':
      // The lexer says what a keyword does in the body, for the time step scan too.
      switch (VcdLexer::OfBodyKeyword(word)) {
        case VcdLexer::BodyKeyword::kValues:
          dumpoff_ = word == "$dumpoff";
          return;
        case VcdLexer::BodyKeyword::kSkipped:
          state_ = State::kSkip;
          skip_return_ = State::kBody;
          return;
        case VcdLexer::BodyKeyword::kHeader:
          Fail(word_line_, std::string(word) + " after $enddefinitions");
      }
      return;
    default:
      if (IsAnalogLabel(word)) {
        AnalogLine(word);
        return;
      }
      Fail(word_line_, "unexpected " + Shown(word));
  }
}

void VcdReader::AnalogLine(std::string_view label) {
  if (analog_.count++ == 0) analog_.first_line = word_line_;
  analog_.line = word_line_;
  state_ = State::kAnalogLine;
  label.remove_suffix(1);
  if (std::find(analog_.labels.begin(), analog_.labels.end(), label) != analog_.labels.end())
    return;
  if (analog_.labels.size() < kAnalogLabelsShown) {
    analog_.labels.emplace_back(label);
  } else {
    analog_.more_labels = true;
  }
}

void VcdReader::WarnAnalogLines() {
  if (analog_.count == 0) return;
  std::string labels;
  for (const std::string& label : analog_.labels)
    labels += (labels.empty() ? "" : ", ") + Named(label);
  Warn(analog_.first_line,
       "skipped " + Counted(analog_.count, "line", "lines") +
           " of analog values as sigrok-cli writes them into a VCD (" + labels +
           (analog_.more_labels ? ", ..." : "") +
           "): only logic channels are read; sigrok-cli --channels D0,... leaves them out");
}

const char* VcdReader::QuickBodyWord(const char* p, const char* end) {
  const char c = *p;
  if (c == '#') {
    // Up to 19 digits cannot overflow; longer numbers go the general way.
    const char* q = p + 1;
    const char* const limit = end - p > 21 ? p + 20 : end;
    uint64_t time = 0;
    // Eight digits at a time while eight bytes are there to look at.
    while (end - q >= 8 && limit - q >= 8) {
      unsigned digits = 0;
      const uint64_t value = EightDigits(q, digits);
      time = time * kPowersOfTen[digits] + value;
      q += digits;
      if (digits < 8) break;
    }
    while (q < limit && static_cast<unsigned char>(*q - '0') <= 9)
      time = time * 10 + static_cast<uint64_t>(*q++ - '0');
    if (q == p + 1 || q >= end || !IsSpace(*q)) return nullptr;
    TimestampAt(time);
    return q;
  }
  if (c == 'b' || c == 'r' || c == 'B' || c == 'R') {
    // A vector or real value and, after one blank, the identifier code of a skipped signal: most
    // of a simulator's dump, and passed over here.
    const char* q = SkipWord(p + 1, end);
    if (q + 1 >= end || *q != ' ') return nullptr;
    const char* after = nullptr;
    const int short_index = ShortCodeAt(q + 1, end, after);
    if (short_index < 0) return nullptr;
    // A skipped signal's code holds -2 - its index.
    if (short_ids_[short_index] > -2) return nullptr;
    return after;
  }
  if (c != '0' && c != '1') return nullptr;
  // An identifier code of one or two characters, ended by a blank within the chunk.
  const char* after = nullptr;
  const int short_index = ShortCodeAt(p + 1, end, after);
  if (short_index < 0) return nullptr;
  const int32_t index = short_ids_[short_index];
  if (index >= 0) {
    if (index >= kUnvalued) return nullptr;  // its first value
    if (!dumpoff_) levels_.Set(static_cast<uint32_t>(index), c == '1');
    return after;
  }
  if (index == -1) return nullptr;
  return after;  // a skipped signal
}

void VcdReader::Timestamp(std::string_view word) {
  uint64_t time = 0;
  bool fraction = false;
  if (!ParseTimestamp(word, time, fraction)) {
    if (fraction)
      Fail(word_line_, "timestamp " + Shown(word) + " is not a whole number of time units");
    FailTimestamp(word_line_, word);
  }
  TimestampAt(time);
}

void VcdReader::TimestampAt(uint64_t time) {
  if (have_time_ && time < last_time_) FailBackwards(word_line_, time, last_time_);
  uint64_t sample = 0;
  if (!timebase_.ToSample(time, sample)) {
    Fail(word_line_, "timestamp #" + std::to_string(time) + " is too large");
  }
  if (!have_time_) {
    // The first timestamp: values before it are the levels at sample 0. On sample 0 its own
    // values are too; on a later sample they are changes there for the signals valued before.
    have_time_ = true;
    last_time_ = time;
    chunk_first_time_ = time;
    if (sample != 0) EndTime();
    sample_ = sample;
    return;
  }
  if (time == last_time_) return;  // a repeated timestamp: the same time
  last_time_ = time;
  EndTime();
  if (sample != sample_) {
    CloseSample();
    sample_ = sample;
  }
}

// Ends the current time of the dump: changes after it are apart from those at it.
void VcdReader::EndTime() {
  if (!starting_.empty()) SettleStarts();
  levels_.NextTime();
}

// The signals whose first value came at the time just ended take it as their level at sample 0.
void VcdReader::SettleStarts() {
  for (const int32_t index : starting_) {
    Signal& signal = signals_[index];
    signal.starting = false;
    signal.valued = true;
    if (signal.short_index >= 0) short_ids_[signal.short_index] = index;
    levels_.SetInitial(static_cast<uint32_t>(index), signal.start_level);
    if (signal.awaited) {
      signal.awaited = false;
      --awaited_;
    }
    if (!begun_) continue;
    for (const uint32_t channel : signal.channels) {
      header_.channels[channel].initial_level = signal.start_level;
      // Once a length is published only the channels still delivered wait for their level, and
      // the others' levels are wanted by no one.
      if (published_ == 0) sink_->StartLevel(channel, signal.start_level);
    }
  }
  starting_.clear();
}

void VcdReader::CloseSample() {
  if (begun_) {
    CommitSample();
  } else if (sample_ == 0) {
    // The levels at sample 0 are those of the dump's first timestamp: a change after it that
    // lands there too is lost, its net change with it, since no transition can show it.
    levels_.Commit(true, [this](uint32_t index) { levels_.Lose(index); });
    BeginCapture();
  } else {
    // The first sample after 0: what changed there for signals valued before is a transition.
    BeginCapture();
    CommitSample();
  }
}

void VcdReader::ScalarChange(char value, std::string_view id) {
  if (id.empty())
    Fail(word_line_, "value " + Shown(std::string(1, value)) + " has no identifier code");
  const int32_t index = LookUpOrFail(id);
  Signal& signal = signals_[index];
  if (!signal.analysed || dumpoff_) return;
  const ScalarValue scalar = ScalarOf(value);
  if (scalar == ScalarValue::kUnknown && signal.unknown_value == 0) {
    signal.unknown_value = value;
    signal.unknown_line = word_line_;
    if (chunk_) chunk_unknowns_.push_back(index);
  }
  Value(index, scalar == ScalarValue::kHigh);
}

void VcdReader::Value(int32_t index, bool level) {
  Signal& signal = signals_[index];
  if (signal.valued) {
    if (chunk_ && !signal.guessed) Guess(index, level);
    levels_.Set(static_cast<uint32_t>(index), level);
    return;
  }
  // Its first value, settled when its time ends: the last one written at that time.
  if (!signal.starting) {
    signal.starting = true;
    starting_.push_back(index);
  }
  signal.start_level = level;
}

void VcdReader::VectorChange(std::string_view id) {
  state_ = State::kBody;
  const int32_t index = LookUpOrFail(id);
  const Signal& signal = signals_[index];
  if (!signal.analysed || dumpoff_) return;
  // A vector value written for a 1-bit signal: its last bit is the level.
  const char bit = pending_value_.empty() ? '?' : pending_value_.back();
  if (ScalarOf(bit) == ScalarValue::kNotAValue) {
    Fail(word_line_, "bad value " + Shown("b" + pending_value_));
  }
  ScalarChange(bit, id);
}

void VcdReader::RealChange(std::string_view id) {
  state_ = State::kBody;
  const int32_t index = LookUpOrFail(id);
  if (signals_[index].analysed) {
    Fail(word_line_,
         "a real or string value for the 1-bit signal " + Named(SignalName(signals_[index])));
  }
}

void VcdReader::CommitSample() {
  levels_.Commit(begun_, [this](uint32_t index) {
    for (const uint32_t channel : signals_[index].delivered) {
      // Filled in place: a record built aside and copied in stalls on its two narrow stores.
      CaptureSink::Transition& transition = batch_.emplace_back();
      transition.channel = channel;
      transition.sample = sample_;
    }
  });
  if (batch_.size() >= kBatch) FlushBatch();
  if (use_pending_ && begun_) ApplyUse();
}

void VcdReader::UseOnly(const std::vector<bool>& in_use) {
  // Taken up where the open sample ends, so that no line changes its kind within one.
  in_use_ = in_use;
  use_pending_ = true;
  ++use_generation_;
  told_use_ = true;
  // Only the channels in use are waited for from now on: the others' levels are wanted by no one.
  for (Signal& signal : signals_) {
    if (signal.awaited && !InUse(signal)) {
      signal.awaited = false;
      --awaited_;
    }
  }  // What was held back for them alone is out at once: the input may pause here.
  PublishSettled();
}

bool VcdReader::InUse(const Signal& signal) const {
  if (!told_use_) return true;
  for (const uint32_t channel : signal.channels) {
    if (channel < in_use_.size() && in_use_[channel]) return true;
  }
  return false;
}

void VcdReader::ApplyUse() {
  use_pending_ = false;
  for (size_t i = 0; i < signals_.size(); ++i) {
    Signal& signal = signals_[i];
    if (!signal.analysed) continue;
    signal.delivered.clear();
    for (const uint32_t channel : signal.channels) {
      if (channel < in_use_.size() && in_use_[channel]) signal.delivered.push_back(channel);
    }
    levels_.SetQuiet(static_cast<uint32_t>(i), signal.delivered.empty());
  }
}

void VcdReader::FlushBatch() {
  // A chunk read apart keeps its transitions until it is taken.
  if (batch_.empty() || chunk_) return;
  sink_->Transitions(batch_.data(), batch_.size());
  batch_.clear();
}

void VcdReader::BeginCapture() {
  for (size_t i = 0; i < signals_.size(); ++i) {
    for (const uint32_t channel : signals_[i].channels)
      header_.channels[channel].initial_level = levels_.Committed(static_cast<uint32_t>(i));
    // Its first value is still to come: until it has, every level at sample 0 may change.
    if (signals_[i].analysed && !signals_[i].valued && !signals_[i].awaited && InUse(signals_[i])) {
      signals_[i].awaited = true;
      ++awaited_;
    }
  }
  begun_ = true;
  quick_ = true;
  sink_->Begin(header_);
}

void VcdReader::ReportChannels() {
  for (size_t i = 0; i < signals_.size(); ++i) {
    const Signal& signal = signals_[i];
    CaptureSink::ChannelReport report;
    report.lost_changes = levels_.Lost(static_cast<uint32_t>(i));
    report.zero_width_pulses = levels_.ZeroWidth(static_cast<uint32_t>(i));
    report.unknown_value = signal.unknown_value;
    report.unknown_line = signal.unknown_line;
    if (report.lost_changes == 0 && report.unknown_value == 0 && report.zero_width_pulses == 0)
      continue;
    for (const uint32_t channel : signal.channels)
      sink_->Report(channel, report);
  }
}

int32_t VcdReader::FindSignal(std::string_view id) {
  const int short_index = ShortIdIndex(id);
  if (short_index >= 0) {
    const int32_t code = short_ids_[short_index];
    if (code >= kUnvalued) return code - kUnvalued;
    return code < -1 ? -2 - code : code;
  }
  key_.assign(id);
  const auto it = long_ids_.find(key_);
  return it == long_ids_.end() ? -1 : it->second;
}

int32_t VcdReader::LookUpOrFail(std::string_view id) {
  const int32_t index = FindSignal(id);
  if (index < 0) Fail(word_line_, "unknown identifier code " + Shown(id));
  return index;
}

const std::string& VcdReader::SignalName(const Signal& signal) const {
  // A chunk read apart keeps no names: its errors are found again where it is fed.
  static const std::string kUnnamed;
  if (chunk_) return kUnnamed;
  return header_.channels[signal.channels.front()].name;
}

void VcdReader::Fail(uint64_t line, const std::string& message) const {
  throw CaptureError(line, message);
}

void VcdReader::Warn(uint64_t line, const std::string& message) {
  sink_->Warning(line, message);
}

std::shared_ptr<const VcdReader> VcdReader::ChunkTemplate() const {
  std::shared_ptr<VcdReader> chunk(new VcdReader(*this));
  VcdReader& c = *chunk;
  c.sink_ = &no_sink;
  c.chunk_ = true;
  c.use_generation_ = use_generation_;
  // A chunk begins with a timestamp line in the body, where no word is open.
  c.state_ = State::kBody;
  c.section_words_.clear();
  c.carry_.clear();
  c.line_ = 1;
  c.word_line_ = 1;
  c.first_word_ = false;
  c.fed_ = 0;
  c.analog_ = AnalogLines();
  c.dumpoff_ = false;
  c.pending_value_.clear();
  c.have_time_ = false;  // its first timestamp opens its first sample
  c.starting_.clear();
  c.awaited_ = 0;
  c.published_ = 0;
  c.batch_.clear();
  c.guesses_.clear();
  c.chunk_unknowns_.clear();
  // What only the header needs, copied for every chunk else.
  c.header_ = CaptureSink::Header();
  c.channels_.clear();
  c.scopes_.clear();
  // Every signal is taken to have its level already; the first change of each in the chunk goes
  // the general way, which guesses the level before it.
  c.levels_ = ChangeMerger();
  c.levels_.Resize(signals_.size());
  for (size_t i = 0; i < c.signals_.size(); ++i) {
    Signal& signal = c.signals_[i];
    signal.unknown_value = 0;
    signal.unknown_line = 0;
    if (!signal.analysed) continue;
    c.levels_.SetQuiet(static_cast<uint32_t>(i), levels_.Quiet(static_cast<uint32_t>(i)));
    signal.valued = true;
    signal.starting = false;
    signal.awaited = false;
    signal.guessed = false;
    if (signal.short_index >= 0)
      c.short_ids_[signal.short_index] = kUnvalued + static_cast<int32_t>(i);
  }
  // Channels the run has just given take effect where this reader's open sample ends, which the
  // chunk's first timestamp does.
  if (c.use_pending_) c.ApplyUse();
  return chunk;
}

void VcdReader::Guess(int32_t index, bool level) {
  Signal& signal = signals_[index];
  signal.guessed = true;
  guesses_.push_back({index, !level});
  levels_.SetInitial(static_cast<uint32_t>(index), !level);
  if (signal.short_index >= 0) short_ids_[signal.short_index] = index;
}

bool VcdReader::Current(const VcdReader& chunk_template) const {
  return chunk_template.use_generation_ == use_generation_;
}

std::unique_ptr<VcdReader> VcdReader::ReadChunk(const VcdReader& chunk_template, const char* data,
                                                size_t size, bool last, uint64_t next_time,
                                                std::unique_ptr<VcdReader> spent) {
  std::unique_ptr<VcdReader> chunk = std::move(spent);
  if (chunk) {
    *chunk = chunk_template;
  } else {
    chunk.reset(new VcdReader(chunk_template));
  }
  try {
    if (size == 0 || data[0] != '#') {
      chunk->chunk_clean_ = false;
    } else {
      chunk->Feed(data, size);
      chunk->EndChunk(last, next_time);
    }
  } catch (...) {
    // The chunk is fed again where it lies in the file, and there fails as the dump does.
    chunk->chunk_clean_ = false;
  }
  return chunk;
}

// The time and sample the chunk ends with are over when the next chunk's first timestamp opens
// another sample: then they are closed here, as that timestamp would close them.
void VcdReader::EndChunk(bool last, uint64_t next_time) {
  uint64_t sample = 0;
  if (!carry_.empty() || !have_time_ || (state_ != State::kBody && state_ != State::kAnalogLine) ||
      (!last &&
       (next_time <= last_time_ || !timebase_.ToSample(next_time, sample) || sample == sample_))) {
    chunk_clean_ = false;
    return;
  }
  EndTime();
  CloseSample();
}

// Whether the chunk's guesses hold where this reader stands.
bool VcdReader::Fits(const VcdReader& chunk) const {
  if (!chunk.chunk_clean_ || chunk.use_generation_ != use_generation_) return false;
  if (!begun_ || !have_time_ || !carry_.empty() || dumpoff_ ||
      (state_ != State::kBody && state_ != State::kAnalogLine))
    return false;
  uint64_t sample = 0;
  if (chunk.chunk_first_time_ <= last_time_ ||
      !timebase_.ToSample(chunk.chunk_first_time_, sample) || sample == sample_)
    return false;
  for (const Guessed& guess : chunk.guesses_) {
    const Signal& signal = signals_[guess.signal];
    bool level = false;
    if (signal.valued) {
      level = levels_.Level(static_cast<uint32_t>(guess.signal));
    } else if (signal.starting) {
      // A first value that came at the last time read here, settled by the chunk's timestamp.
      level = signal.start_level;
    } else {
      return false;  // its first value is in the chunk
    }
    if (level != guess.level) return false;
  }
  return true;
}

bool VcdReader::TakeChunk(const VcdReader* chunk, const char* data, size_t size) {
  if (chunk == nullptr || !Fits(*chunk)) {
    Feed(data, size);
    return false;
  }
  const VcdReader& c = *chunk;
  const uint64_t line_before = line_ - 1;
  // The chunk's first word: it settles first values, closes the open sample and opens its own.
  word_line_ = line_;
  TimestampAt(c.chunk_first_time_);
  FlushBatch();
  if (!c.batch_.empty()) sink_->Transitions(c.batch_.data(), c.batch_.size());
  for (const Guessed& guess : c.guesses_) {
    const uint32_t line = static_cast<uint32_t>(guess.signal);
    levels_.Carry(line, c.levels_.Level(line), c.levels_.Lost(line), c.levels_.ZeroWidth(line));
  }
  for (const int32_t index : c.chunk_unknowns_) {
    Signal& signal = signals_[index];
    const Signal& read = c.signals_[index];
    if (signal.unknown_value == 0) {
      signal.unknown_value = read.unknown_value;
      signal.unknown_line = line_before + read.unknown_line;
    }
  }
  if (c.analog_.count != 0) {
    if (analog_.count == 0) analog_.first_line = line_before + c.analog_.first_line;
    analog_.count += c.analog_.count;
    for (const std::string& label : c.analog_.labels) {
      if (std::find(analog_.labels.begin(), analog_.labels.end(), label) != analog_.labels.end())
        continue;
      if (analog_.labels.size() < kAnalogLabelsShown) {
        analog_.labels.push_back(label);
      } else {
        analog_.more_labels = true;
      }
    }
    analog_.more_labels = analog_.more_labels || c.analog_.more_labels;
  }
  dumpoff_ = c.dumpoff_;
  state_ = State::kBody;
  line_ = line_before + c.line_;
  word_line_ = line_;
  last_time_ = c.last_time_;
  sample_ = c.sample_;
  fed_ += size;
  PublishSettled();
  return true;
}
