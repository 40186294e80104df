#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CaptureReader.h"
#include "CaptureSink.h"

// Reads a value change dump (IEEE 1364 VCD) as a stream.
//
// Every 1-bit variable becomes a channel, named by its reference ("clk", "data[3]"), or by its
// dotted scope path ("top.a.clk") where several scopes hold the same reference. Vectors, reals,
// strings and events are skipped with one warning each. A timestamp #T is sample T at the rate the
// $timescale gives, or, with a sample rate of its own, sample floor(T * timescale * rate); changes
// of one signal that land on one sample merge into their net level, and a change that leaves the
// level as it was is no transition. The last timestamp ends the capture. x, z, u, w and - read as
// low, with one warning per signal. Values listed inside $dumpoff (all x by convention) mean "not
// dumped" rather than a change, and leave the levels as they were.
class VcdReader final : public CaptureReader {
 public:
  struct Options {
    // 0: the rate that $timescale gives, which must then be a whole number of Hz that fits 32
    // bits. Otherwise the capture's rate: timestamps are resampled to it.
    uint32_t sample_rate_hz = 0;
  };

  VcdReader(CaptureSink& sink, Options options);
  ~VcdReader() override;

  void Feed(const char* data, size_t size) override;
  void Finish() override;

 private:
  enum class State {
    kHeader,    // between header sections
    kSection,   // collecting the words of a header section up to its $end
    kSkip,      // skipping words up to $end, then back to skip_return_
    kBody,      // value changes and timestamps
    kVectorId,  // after a vector value, its identifier code comes next
    kRealId,    // after a real or string value, its identifier code comes next
  };

  struct Signal {
    bool analysed = false;        // a 1-bit signal with channels; else skipped
    bool level = false;           // the level at the current sample so far
    bool committed = false;       // the level before the current sample
    bool touched = false;         // changed at the current sample
    bool warned_unknown = false;  // the x/z warning was given
    std::vector<uint32_t> channels;
  };

  struct ChannelDecl {
    std::string reference;  // the reference with its index, "data[3]"
    int32_t scope;          // the innermost scope it was declared in, -1 for none
  };

  // Every scope opened, as a tree: a path is built only for the names that need it.
  struct Scope {
    std::string name;
    int32_t parent;    // -1 at the top
    size_t path_size;  // of "top.a." up to and including this scope
  };

  void Word(std::string_view word);
  void HeaderWord(std::string_view word);
  void BodyWord(std::string_view word);
  void SectionEnd();
  void ParseTimescale();
  void DeclareVar();
  void OpenScope(const std::string& name);
  std::string PathOf(const ChannelDecl& channel) const;
  void EndDefinitions();

  void Timestamp(std::string_view word);
  void TimestampAt(uint64_t time);
  // The common words of the body; the end of the word, or null for the general way.
  const char* QuickBodyWord(const char* p, const char* end);
  void ScalarChange(char value, std::string_view id);
  void VectorChange(std::string_view id);
  void RealChange(std::string_view id);
  void SetLevel(int32_t signal, bool level);
  void CommitSample();
  void FlushBatch();
  void BeginCapture();

  int32_t FindSignal(std::string_view id);
  int32_t LookUpOrFail(std::string_view id);
  uint64_t ToSample(uint64_t time) const;
  const std::string& SignalName(const Signal& signal) const;

  [[noreturn]] void Fail(uint64_t line, const std::string& message) const;
  void Warn(uint64_t line, const std::string& message);

  CaptureSink& sink_;
  Options options_;

  State state_ = State::kHeader;
  State skip_return_ = State::kHeader;
  std::string section_;  // the header keyword being collected
  std::vector<std::string> section_words_;
  uint64_t section_line_ = 0;

  // The word split by a chunk boundary, carried to the next chunk.
  std::string carry_;
  uint64_t carry_line_ = 0;
  uint64_t line_ = 1;       // the line the scanner is on
  uint64_t word_line_ = 1;  // the line of the word being handled
  bool first_word_ = true;  // a byte order mark may lead it

  // Header.
  std::vector<Scope> scopes_;
  int32_t scope_ = -1;  // the innermost open scope
  std::vector<ChannelDecl> channels_;
  std::vector<Signal> signals_;
  std::vector<int32_t> short_ids_;  // identifier codes of one or two characters
  std::unordered_map<std::string, int32_t> long_ids_;
  std::string key_;
  bool have_timescale_ = false;
  uint64_t timescale_line_ = 0;
  uint32_t timescale_multiplier_ = 1;  // 1, 10 or 100
  uint32_t timescale_exponent_ = 0;    // the unit is 10^-exponent s
  std::string timescale_text_;
  std::vector<std::string> names_;  // channel names, once the header is complete

  // Body.
  bool resample_ = false;
  uint64_t resample_numerator_ = 1;    // timescale multiplier times the wanted rate
  uint64_t resample_denominator_ = 1;  // 10^exponent
  uint32_t sample_rate_hz_ = 0;
  bool dumpoff_ = false;
  std::string pending_value_;  // the bits of a vector value waiting for its identifier code
  bool have_time_ = false;
  uint64_t last_time_ = 0;
  uint64_t sample_ = 0;  // the current sample
  bool begun_ = false;
  std::vector<int32_t> touched_;
  std::vector<CaptureSink::Transition> batch_;
};
