#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CaptureReader.h"
#include "CaptureSink.h"
#include "ChangeMerger.h"
#include "Timebase.h"

// Reads a value change dump (IEEE 1364 VCD) as a stream, as the tools that write them mean it.
//
// Every 1-bit variable becomes a channel, named by its reference as the tool wrote it ("clk",
// "USB D-", "data[3]"), or by its dotted scope path ("top.a.clk") where several scopes hold the
// same reference, with "#2", "#3" for further ones of one name in one scope. Vectors, reals,
// strings, events and variables of size 0 are skipped, with one warning for all of them.
//
// Time: one unit is the $timescale (any positive multiplier), or the duration the options give,
// or 1 ns when the dump has neither (with a warning). The rate is the unit's own when that is a
// whole number of Hz that fits 32 bits, else one the reader chooses (Timebase::ChooseRate, with
// a note in the header), or the rate the options give; a time lands on the nearest sample.
// Changes of one signal at one time of the dump (a pulse of no width, as some simulators write
// their clocks) read as the level the signal ends that time with, and are reported as such;
// changes at different times that land on one sample merge into their net level and the others
// are counted as lost (ChangeMerger); a change that leaves the level as it was is no change.
//
// A signal reads as its first recorded value from sample 0 on, whenever that value comes: values
// before the first timestamp, and at it, are the levels at sample 0 (at it only for the signals
// that had none before, when it is not sample 0), and a signal first given later takes its first
// value as its level at sample 0 too. So that no one reads a level that may still change, the
// reader publishes nothing until every channel whose transitions it delivers has a value. Every
// change after the first timestamp that lands on sample 0 is lost: no transition can show it.
// The last timestamp ends the capture. x, z, u, w and - read as low, reported per channel at the
// end. Values listed inside $dumpoff (all x by convention) mean "not dumped" rather than a
// change, and leave the levels as they were. A header ended by $dumpvars or a timestamp without
// $enddefinitions is read on, with a warning; timestamps "#N.0" read as N.
class VcdReader final : public CaptureReader {
 public:
  struct Options {
    Options() = default;
    explicit Options(uint32_t rate_hz) : sample_rate_hz(rate_hz) {}

    // 0: the rate the time unit gives, or one chosen for it. Otherwise the capture's rate:
    // timestamps are resampled to it.
    uint32_t sample_rate_hz = 0;
    // Reads one time unit as this duration in place of the $timescale.
    bool have_time_unit = false;
    Timebase::Duration time_unit;
    // Looks at the dump's timestamps ahead of reading (a file can, a pipe cannot): given the
    // byte offset where the body begins, returns the greatest common divisor of every timestamp
    // from there, 0 when not known. Asked only when the reader must choose the rate.
    std::function<uint64_t(uint64_t body_offset)> time_step;
  };

  VcdReader(CaptureSink& sink, Options options);
  ~VcdReader() override;

  void Feed(const char* data, size_t size) override;
  void Finish() override;
  void UseOnly(const std::vector<bool>& in_use) override;

  // The body of a dump in a regular file may be read in chunks, each on a thread of its own: a
  // chunk begins with a timestamp line (VcdBodyCut finds them), is read apart by a copy of this
  // reader that guesses what it cannot know (each signal's level before the chunk is the other
  // of its first value there, no section or $dumpoff is open, the sample of the chunk before
  // ends before it), and is taken in file order by this reader, which then checks those guesses.
  // A chunk whose guesses fail, or whose reading ended in an error or open, is fed as it is:
  // what the capture gets, the warnings and the first error are those a serial reading gives.

  // The capture has begun: from here on chunks may be read apart.
  bool Begun() const override { return begun_; }
  // The bytes fed so far.
  uint64_t BytesFed() const { return fed_; }
  // The variables declared so far, of every kind (those of one identifier code once).
  size_t Signals() const { return signals_.size(); }
  // The sample a time of the dump lands on, once the capture has begun; false past the last.
  bool SampleOf(uint64_t time, uint64_t& sample) const { return timebase_.ToSample(time, sample); }
  // What a chunk is read apart from, for any thread to read; made on the thread that feeds this
  // reader. Current() says whether the channels in use have changed since (UseOnly()): chunks
  // read from a template that is not current are fed.
  std::shared_ptr<const VcdReader> ChunkTemplate() const;
  bool Current(const VcdReader& chunk_template) const;
  // Reads data[0, size), which begins with a timestamp line, apart; on any thread. `last`: the
  // chunk ends the dump; else `next_time` is the time of the timestamp line after it. `spent`, a
  // reading of an earlier chunk that is done with (or null), becomes this one, keeping its
  // storage: a dump of thousands of signals copies them all for each chunk.
  static std::unique_ptr<VcdReader> ReadChunk(const VcdReader& chunk_template, const char* data,
                                              size_t size, bool last, uint64_t next_time,
                                              std::unique_ptr<VcdReader> spent = nullptr);
  // The next data[0, size) of the body: takes the chunk's reading of it (null: none) when its
  // guesses hold, and otherwise feeds it. True when taken. Throws as Feed() does.
  bool TakeChunk(const VcdReader* chunk, const char* data, size_t size);

 private:
  enum class State {
    kHeader,      // between header sections
    kSection,     // collecting the words of a header section up to its $end
    kSkip,        // skipping words up to $end, then back to skip_return_
    kBody,        // value changes and timestamps
    kVectorId,    // after a vector value, its identifier code comes next
    kRealId,      // after a real or string value, its identifier code comes next
    kAnalogLine,  // the rest of a line of sigrok-cli's analog values ("A0: -10.0000 V DC")
  };

  // The keywords the reader acts on, found by KeywordOf: kOther for every other word led by '$'
  // (sections the reader skips: $comment, $date, $version, ...), kNone for a word that is no
  // keyword.
  enum class Keyword {
    kNone,
    kOther,
    kEnd,
    kTimescale,
    kScope,
    kUpscope,
    kVar,
    kEnddefinitions,
    kDumpvars,
    kDumpall,
    kDumpon,
    kDumpoff,
  };
  struct KeywordName {
    std::string_view text;
    Keyword keyword;
  };
  static const KeywordName kKeywordNames[];
  static Keyword KeywordOf(std::string_view word);
  static std::string KeywordText(Keyword keyword);  // "$var"

  // What a variable holds, when it is not one bit.
  enum Kind { kVector, kReal, kString, kEvent, kOther, kKinds };
  // The kind a $var's type (in lower case) gives whatever its size; kKinds for the types whose
  // size decides (wire, reg, integer, ...).
  static Kind KindOfType(std::string_view type);

  struct Signal {
    bool analysed = false;      // a 1-bit signal with channels; else skipped
    bool guessed = false;       // read apart in a chunk: its level before it is guessed
    bool valued = false;        // its first value is settled: later values are changes
    bool starting = false;      // its first value is being read, at the current time
    bool start_level = false;   // and that value
    bool awaited = false;       // its first value is waited for before anything is published
    int32_t short_index = -1;   // its slot in short_ids_, if it has one
    char unknown_value = 0;     // the first unknown value read for it, 0 for none
    uint64_t unknown_line = 0;  // and its line
    std::vector<uint32_t> channels;
    std::vector<uint32_t> delivered;  // those of its channels whose transitions go to the sink
  };

  struct ChannelDecl {
    std::string reference;  // as written, "USB D-", "data[3]"
    int32_t scope;          // the innermost scope it was declared in, -1 for none
  };

  // Every scope opened, as a tree: a path is built only for the names that need it.
  struct Scope {
    std::string name;
    int32_t parent;    // -1 at the top
    size_t path_size;  // of "top.a." up to and including this scope
  };

  // The variables skipped, for the one warning that tells of them all.
  struct Skipped {
    uint64_t count = 0;
    std::string first;  // the first one's name
  };

  void Word(std::string_view word);
  void HeaderWord(std::string_view word);
  void BodyWord(std::string_view word);
  void SectionEnd();
  void ParseTimescale();
  void DeclareVar();
  void OpenScope(const std::string& name);
  std::string PathOf(const ChannelDecl& channel) const;
  void EndDefinitions(uint64_t body_offset);
  void NameChannels();
  void ChooseRate(uint64_t body_offset);
  void WarnSkipped();
  void AnalogLine(std::string_view label);
  void WarnAnalogLines();

  void Timestamp(std::string_view word);
  void TimestampAt(uint64_t time);
  // The common words of the body; the end of the word, or null for the general way.
  inline const char* QuickBodyWord(const char* p, const char* end);
  void ScalarChange(char value, std::string_view id);
  void VectorChange(std::string_view id);
  void RealChange(std::string_view id);
  void Value(int32_t signal, bool level);
  void EndTime();
  void SettleStarts();
  void CloseSample();
  void CommitSample();
  void FlushBatch();
  void PublishSettled();
  void ApplyUse();
  bool InUse(const Signal& signal) const;  // by the run, as far as it told
  void BeginCapture();
  void ReportChannels();
  void FinalWord(std::string_view word);

  int32_t FindSignal(std::string_view id);
  int32_t LookUpOrFail(std::string_view id);
  const std::string& SignalName(const Signal& signal) const;

  [[noreturn]] void Fail(uint64_t line, const std::string& message) const;
  void Warn(uint64_t line, const std::string& message);

  VcdReader(const VcdReader&) = default;
  VcdReader& operator=(const VcdReader&) = default;
  void Guess(int32_t index, bool level);
  void EndChunk(bool last, uint64_t next_time);
  bool Fits(const VcdReader& chunk) const;

  CaptureSink* sink_;
  Options options_;

  State state_ = State::kHeader;
  State skip_return_ = State::kHeader;
  Keyword section_ = Keyword::kNone;  // the header section being collected
  std::vector<std::string> section_words_;
  uint64_t section_line_ = 0;

  // The word split by a chunk boundary, carried to the next chunk.
  std::string carry_;
  uint64_t carry_line_ = 0;
  uint64_t line_ = 1;       // the line the scanner is on
  uint64_t word_line_ = 1;  // the line of the word being handled
  bool first_word_ = true;  // a byte order mark may lead it
  bool quick_ = false;      // the body's short way is open: past the levels at sample 0
  uint64_t fed_ = 0;        // bytes fed before the current chunk
  uint64_t word_end_ = 0;   // the offset just past the word being handled

  // Header.
  std::vector<Scope> scopes_;
  int32_t scope_ = -1;  // the innermost open scope
  std::vector<ChannelDecl> channels_;
  std::vector<Signal> signals_;
  // Identifier codes of one or two characters: the signal's index, kUnvalued + it for a signal
  // whose first value has not come, or -2 - it for a skipped signal, so that the body's short way
  // needs no look at the signal; -1 for none.
  static constexpr int32_t kUnvalued = int32_t{1} << 30;
  std::vector<int32_t> short_ids_;
  std::unordered_map<std::string, int32_t> long_ids_;
  std::string key_;
  bool have_timescale_ = false;
  uint64_t timescale_line_ = 0;
  Timebase::Duration timescale_;
  std::string timescale_text_;
  Skipped skipped_[kKinds];
  uint64_t first_skipped_line_ = 0;
  CaptureSink::Header header_;  // channels named once the header is complete

  // sigrok-cli writes the values of analog channels into its VCD output as lines of their own:
  // skipped, and told of once.
  struct AnalogLines {
    uint64_t count = 0;
    uint64_t first_line = 0;
    uint64_t line = 0;                // of the one being skipped
    std::vector<std::string> labels;  // the first few, each once
    bool more_labels = false;
  };
  AnalogLines analog_;

  // Body.
  Timebase timebase_{Timebase::Duration{}, 1};
  bool dumpoff_ = false;
  std::string pending_value_;  // the bits of a vector value waiting for its identifier code
  bool have_time_ = false;
  uint64_t last_time_ = 0;
  uint64_t sample_ = 0;  // the current sample
  bool begun_ = false;
  ChangeMerger levels_;            // one line per signal
  std::vector<int32_t> starting_;  // the signals whose first value is at the current time
  // Signals awaited: nothing is published while there are any.
  uint64_t awaited_ = 0;
  uint64_t published_ = 0;    // the length last published
  std::vector<bool> in_use_;  // the channels the run uses, once told
  bool use_pending_ = false;
  bool told_use_ = false;
  std::vector<CaptureSink::Transition> batch_;

  // Reading a chunk apart: its transitions stay in batch_ to be taken.
  struct Guessed {
    int32_t signal;
    bool level;  // before the chunk
  };
  bool chunk_ = false;
  bool chunk_clean_ = true;  // read without an error, its last sample closed
  uint64_t chunk_first_time_ = 0;
  std::vector<Guessed> guesses_;  // the signals the chunk changes
  // The signals that read their first unknown value in the chunk: the reader that takes it
  // looks at these alone, not at every signal of the chunk's copy.
  std::vector<int32_t> chunk_unknowns_;
  uint64_t use_generation_ = 0;  // counts the calls of UseOnly()
};
