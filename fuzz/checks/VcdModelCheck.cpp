/*
 * Turns the fuzz input into a valid value change dump and, beside it, the capture that dump must
 * give, then holds VcdReader's readings against that capture. Model draws its choices from Choices
 * and writes each piece of text together with its effect on the levels, so dump and expectation
 * grow in step; header, body and finish must run once, in that order. Read() gives the text to a
 * new reader, whose RecordingSink fills a Capture, and Difference() compares this with the
 * model's. The first reading that differs ends the check.
 */
#include "VcdModelCheck.h"

#include <exception>
#include <vector>

#include "ApartReading.h"
#include "CaptureError.h"
#include "CaptureSink.h"
#include "VcdReader.h"

namespace edgetally_fuzz {
namespace {

// The fuzz input as a stream of choices; past its end every choice is 0.
class Choices {
 public:
  Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Done() const { return at_ >= size_; }
  // One byte makes one choice, so n may not be 0 while input is left, and results stay below 256.
  // A byte of 7 gives 1 for Below(3).
  size_t Below(size_t n) { return at_ < size_ ? data_[at_++] % n : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A capture as a sink receives it.
struct Capture {
  uint32_t rate = 0;
  std::vector<bool> initial;
  // For each channel, the samples at which it changes. Levels are not kept: they follow from
  // `initial` by alternating.
  std::vector<std::vector<uint64_t>> transitions;
  uint64_t length = 0;
  bool ended = false;
  std::string error;
};

class RecordingSink : public CaptureSink {
 public:
  // Keeps a reference, so the capture must outlive the sink. What was recorded before an exception
  // stays in it.
  explicit RecordingSink(Capture& capture) : capture_(capture) {}
  void Begin(const Header& header) override {
    capture_.rate = header.sample_rate_hz;
    for (const Channel& channel : header.channels)
      capture_.initial.push_back(channel.initial_level);
    capture_.transitions.resize(header.channels.size());
  }
  void Transitions(const Transition* transitions, size_t count) override {
    for (size_t i = 0; i < count; ++i) {
      if (transitions[i].channel < capture_.transitions.size())
        capture_.transitions[transitions[i].channel].push_back(transitions[i].sample);
    }
  }
  // Corrects a level at sample 0 after Begin(), for a signal whose first value comes later in the
  // dump. Model::EndTime() makes the same correction on the expected side.
  void StartLevel(uint32_t channel, bool level) override {
    if (channel < capture_.initial.size()) capture_.initial[channel] = level;
  }
  void Publish(uint64_t) override {}
  void End(uint64_t length) override {
    capture_.length = length;
    capture_.ended = true;
  }
  // Warnings are dropped, so a reading that warns can still pass.
  void Warning(uint64_t, const std::string&) override {}

 private:
  Capture& capture_;
};

// Fed in the chunks given; or, when `apart` is not 0, read in chunks apart from every `apart`
// bytes on, as a regular file is read on several threads.
Capture Read(const std::string& text, uint32_t sample_rate_hz, const std::vector<size_t>& chunks,
             size_t apart = 0) {
  Capture capture;
  RecordingSink sink(capture);
  VcdReader reader(sink, VcdReader::Options{sample_rate_hz});
  try {
    if (apart != 0) {
      edgetally_test::ApartReading reading;
      // The last argument varies with `apart` but stays within 1 to 61; for `apart` 1 it is 2.
      reading.Read(reader, text.data(), text.size(), apart, 1 + apart % 61);
    } else {
      size_t at = 0;
      // The lengths must add up to the text's size, as nothing here checks them against it.
      for (size_t length : chunks) {
        reader.Feed(text.data() + at, length);
        at += length;
      }
      reader.Finish();
    }
  } catch (const CaptureError& error) {
    capture.error = "line " + std::to_string(error.line()) + ": " + error.what();
  } catch (const std::exception& error) {
    capture.error = std::string("not a CaptureError: ") + error.what();
  }
  return capture;
}

std::string Samples(const std::vector<uint64_t>& samples) {
  std::string text;
  for (size_t i = 0; i < samples.size() && i < 12; ++i)
    text += (i == 0 ? "" : " ") + std::to_string(samples[i]);
  if (samples.size() > 12) text += " ...";
  return text.empty() ? "none" : text;
}

// The order of the tests matters. An error or a missing End() is told first, as the rest of the
// capture may then be partial. Equal `initial` vectors also mean equal channel counts, without
// which indexing got.transitions below could run past its end.
std::string Difference(const Capture& got, const Capture& wanted) {
  if (!got.error.empty()) return "error " + got.error;
  if (!got.ended) return "no End()";
  if (got.rate != wanted.rate)
    return "rate " + std::to_string(got.rate) + ", wanted " + std::to_string(wanted.rate);
  if (got.initial != wanted.initial) return "other levels at sample 0";
  for (size_t channel = 0; channel < wanted.transitions.size(); ++channel) {
    if (got.transitions[channel] != wanted.transitions[channel])
      return "channel " + std::to_string(channel) + " changes at " +
             Samples(got.transitions[channel]) + ", wanted " + Samples(wanted.transitions[channel]);
  }
  if (got.length != wanted.length)
    return "length " + std::to_string(got.length) + ", wanted " + std::to_string(wanted.length);
  return "";
}

// One 1-bit signal of the dump: its identifier code, its channels and its levels.
struct Signal {
  std::string id;
  std::vector<size_t> channels;
  bool level = false;      // at the current sample so far
  bool committed = false;  // before the current sample
  bool valued = false;     // its first value is settled
  bool starting = false;   // its first value is being written, at the current time
};

// Whatever is not 1, h or H counts as low, x, z and - included.
bool LevelOf(char value) {
  return value == '1' || value == 'h' || value == 'H';
}

// The dump and the capture it must give.
class Model {
 public:
  explicit Model(Choices& choices) : c_(choices) {}

  void Build() {
    Header();
    Body();
    Finish();
  }

  const std::string& Text() const { return text_; }
  uint32_t SampleRateOption() const { return option_rate_; }
  const Capture& Expected() const { return expected_; }

 private:
  const char* Blank() {
    static const char* const kBlanks[] = {" ", "\n", "\t", "\r\n", " \n  "};
    return kBlanks[c_.Below(5)];
  }

  void Header() {
    if (c_.Below(2)) text_ += std::string("$date") + Blank() + "today" + Blank() + "$end\n";
    if (c_.Below(2)) text_ += "$version tool 2.0 $end\n";
    struct Scale {
      const char* text;
      uint32_t rate;
    };
    // Each rate is one over its timescale, so a timestamp is itself a sample number: with 10ns, #3
    // is sample 3 at 100 MHz.
    static const Scale kScales[] = {{"1 ns", 1000000000u}, {"10ns", 100000000u},
                                    {"100 us", 10000u},    {"1\ns", 1u},
                                    {"1 ms", 1000u},       {"10 us", 100000u}};
    static const uint32_t kOptionRates[] = {500000u, 1000000u, 2000000u, 3000000u, 333333u};
    if (c_.Below(3) < 2) {
      const Scale& scale = kScales[c_.Below(6)];
      text_ += std::string("$timescale") + Blank() + scale.text + Blank() + "$end\n";
      expected_.rate = scale.rate;
    } else {
      // Resampled: timestamps in microseconds, samples at a rate of the user's.
      text_ += "$timescale 1 us $end\n";
      option_rate_ = kOptionRates[c_.Below(5)];
      expected_.rate = option_rate_;
    }
    const size_t depth = c_.Below(3);
    for (size_t d = 0; d < depth; ++d)
      text_ += "$scope module m" + std::to_string(d) + " $end\n";
    // At least one signal, because Body() calls Below(signals_.size()), which would divide by zero
    // on an empty list.
    const size_t count = 1 + c_.Below(5);
    size_t channels = 0;
    for (size_t i = 0; i < count; ++i) {
      Signal signal;
      // Each form contains i, so no two signals share a code by accident. The one-character codes
      // run from ! to %, which takes in # and $, characters that also open timestamps and
      // keywords.
      switch (c_.Below(3)) {
        case 0:
          signal.id = std::string(1, static_cast<char>('!' + i));
          break;
        case 1:
          signal.id = std::string("%") + static_cast<char>('a' + i);
          break;
        default:
          signal.id = "long" + std::to_string(i) + "_id";
          break;
      }
      text_ += "$var wire 1 " + signal.id + " s" + std::to_string(i) + " $end\n";
      signal.channels.push_back(channels++);
      if (c_.Below(4) == 0) {
        // A second variable on the same identifier code: one change drives both.
        text_ += "$var reg 1 " + signal.id + " alias" + std::to_string(i) + " $end\n";
        signal.channels.push_back(channels++);
      }
      signals_.push_back(signal);
      // Variables that get no channel number. They stand between the signals, so a reader that
      // counted them would shift the channels after them.
      if (c_.Below(4) == 0) {
        const std::string id = "n" + std::to_string(noise_.size()) + "_";
        const bool real = c_.Below(2) == 0;
        text_ += std::string(real ? "$var real 64 " : "$var wire 4 ") + id + " v" +
                 std::to_string(noise_.size()) + " $end\n";
        noise_.push_back({id, real});
      }
    }
    for (size_t d = 0; d < depth; ++d)
      text_ += "$upscope $end\n";
    text_ += "$enddefinitions $end\n";
    expected_.transitions.resize(channels);
  }

  uint64_t SampleOf(uint64_t time) const {
    if (option_rate_ == 0) return time;
    // Adding half the divisor rounds halves up: at 500000 Hz, time 1 gives 1000000 / 1000000 = 1
    // and time 2 gives 1500000 / 1000000 = 1. Body() reaches time 1200 at most, so the product
    // fits easily.
    return (time * option_rate_ + 500000u) / 1000000u;  // the nearest sample
  }

  // The sample ends; before the capture begins its levels are where signals start.
  void Commit() {
    for (Signal& signal : signals_) {
      // Compares only the levels at the sample's two ends, so a signal that goes 0, 1, 0 within
      // one sample leaves no transition.
      if (signal.level != signal.committed && begun_) {
        for (size_t channel : signal.channels)
          expected_.transitions[channel].push_back(sample_);
      }
      signal.committed = signal.level;
    }
  }

  void Begin() {
    begun_ = true;
    expected_.initial.assign(expected_.transitions.size(), false);
    for (const Signal& signal : signals_) {
      for (size_t channel : signal.channels)
        expected_.initial[channel] = signal.committed;
    }
  }

  // A signal reads as its first value from sample 0 on, whenever it comes: the last one written
  // at the time it first has one.
  void Set(size_t index, bool level) {
    Signal& signal = signals_[index];
    signal.level = level;
    // Entered once per signal at most, so starting_ holds no duplicates. Later writes at the same
    // time change just `level`, which EndTime() then takes as the first value.
    if (!signal.valued && !signal.starting) {
      signal.starting = true;
      starting_.push_back(index);
    }
  }

  void EndTime() {
    for (const size_t index : starting_) {
      Signal& signal = signals_[index];
      signal.starting = false;
      signal.valued = true;
      // Makes the first value look like the old level, so Commit() finds no change. A signal first
      // written as 1 at sample 7 is high from sample 0 and has no transition at 7.
      signal.committed = signal.level;
      // Before Begin() there is nothing to correct: it will copy `committed` itself.
      if (!begun_) continue;
      for (size_t channel : signal.channels)
        expected_.initial[channel] = signal.level;
    }
    starting_.clear();
  }

  // Ends sample_, which must still be the old one. The first call also begins the capture: at
  // sample 0 the new levels are the initial ones, so Commit() goes first and records nothing; at a
  // later sample Begin() takes the levels from before, and Commit() then records the changes. Thus
  // 1! #5 0! starts high and falls at 5, while 1! #0 0! starts low.
  void Close() {
    if (begun_) {
      Commit();
    } else if (sample_ == 0) {
      Commit();
      Begin();
    } else {
      Begin();
      Commit();
    }
  }

  // The text is written either way, but with `off` the levels stay untouched: values within
  // $dumpoff must leave no trace in the capture.
  void Value(size_t index, bool off) {
    const Signal& signal = signals_[index];
    static const char kValues[] = "01xzXZhlHLuw-";
    if (c_.Below(3) == 0) {
      // The vector form: its last bit is the level.
      std::string bits;
      const size_t n = 1 + c_.Below(4);
      for (size_t i = 0; i < n; ++i)
        bits += "01xz"[c_.Below(4)];
      // A vector needs a blank before the code, while a scalar is joined to it. Up to four bits go
      // to a 1-bit signal: b10 sets it low.
      text_ += "b" + bits + Blank() + signal.id + Blank();
      if (!off) Set(index, LevelOf(bits.back()));
    } else {
      const char value = off ? 'x' : kValues[c_.Below(13)];
      text_ += value + signal.id + Blank();
      if (!off) Set(index, LevelOf(value));
    }
  }

  void Body() {
    static const char* const kBlocks[] = {"$dumpoff", "$dumpon", "$dumpvars", "$dumpall"};
    // Each step uses up at least one byte, and 400 steps bound the dump's length for long inputs.
    for (size_t op = 0; op < 400 && !c_.Done(); ++op) {
      switch (c_.Below(8)) {
        case 0:
        case 1: {
          const uint64_t step = c_.Below(4);  // 0 repeats the timestamp
          time_ += step;
          text_ += "#" + std::to_string(time_) + Blank();
          const uint64_t sample = SampleOf(time_);
          if (!have_time_) {
            // On sample 0 the first timestamp's values are the levels there too.
            have_time_ = true;
            if (sample != 0) EndTime();
            sample_ = sample;
          } else if (step != 0) {
            // A new time settles first values even when the sample stays the same. At 333333 Hz,
            // times 2, 3 and 4 all fall on sample 1, so their changes merge until time 5 reaches
            // sample 2. EndTime() must come before Close(), or a first value would be recorded as
            // a transition.
            EndTime();
            if (sample != sample_) {
              Close();
              sample_ = sample;
            }
          }
          break;
        }
        case 2:
        case 3:
        case 4:
          Value(c_.Below(signals_.size()), false);
          break;
        case 5:
          if (!noise_.empty()) {
            const Noise& noise = noise_[c_.Below(noise_.size())];
            text_ += std::string(noise.real ? "r1.5" : "b1010") + Blank() + noise.id + Blank();
          }
          break;
        case 6: {
          const size_t block = c_.Below(4);
          const bool off = block == 0;
          text_ += std::string(kBlocks[block]) + Blank();
          // A signal may be picked twice in a block; the last value wins. Outside $dumpoff these
          // count as ordinary changes.
          const size_t values = c_.Below(signals_.size() + 1);
          for (size_t i = 0; i < values; ++i)
            Value(c_.Below(signals_.size()), off);
          text_ += std::string("$end") + Blank();
          break;
        }
        default:
          // The comment's text looks like changes and a timestamp, but the model takes nothing
          // from it.
          text_ += std::string("$comment") + Blank() + "1! #5 b0 x" + Blank() + "$end" + Blank();
          break;
      }
    }
    // Many writers leave the last line unterminated.
    if (c_.Below(2) == 0) {
      while (!text_.empty() && (text_.back() == ' ' || text_.back() == '\n' ||
                                text_.back() == '\t' || text_.back() == '\r'))
        text_.pop_back();
    }
  }

  void Finish() {
    EndTime();
    Close();
    // The last timestamp's sample belongs to the capture: a dump ending at sample 7 has length 8.
    // Without a timestamp the length is 0, though Close() has still set the initial levels.
    expected_.length = have_time_ ? sample_ + 1 : 0;
    expected_.ended = true;
  }

  struct Noise {
    std::string id;
    bool real;
  };

  Choices& c_;
  std::string text_;
  // 0 means no resampling: the timescale gives the rate.
  uint32_t option_rate_ = 0;
  Capture expected_;
  std::vector<Signal> signals_;
  std::vector<Noise> noise_;
  // Indices of the signals whose `starting` is set, emptied by EndTime().
  std::vector<size_t> starting_;
  uint64_t time_ = 0;
  bool have_time_ = false;
  // The sample still being gathered; its changes are recorded when Close() runs.
  uint64_t sample_ = 0;
  bool begun_ = false;
};

}  // namespace

std::string CheckVcdModel(const uint8_t* data, size_t size) {
  Choices choices(data, size);
  Model model(choices);
  model.Build();
  const std::string& text = model.Text();

  std::vector<std::vector<size_t>> chunkings;
  chunkings.push_back({text.size()});
  chunkings.emplace_back(text.size(), 1);
  std::vector<size_t> random;
  // Seeded by the input's size alone, so a failing input is cut the same way when run again.
  uint64_t h = size * 0x9e3779b97f4a7c15ull + 1;
  for (size_t left = text.size(); left > 0;) {
    h = h * 6364136223846793005ull + 1442695040888963407ull;
    // Chunks of 1 to 23 bytes, taken from the generator's upper bits, as the low bits of such a
    // sequence repeat with short periods.
    size_t length = 1 + static_cast<size_t>((h >> 33) % 23);
    if (length > left) length = left;
    random.push_back(length);
    left -= length;
  }
  chunkings.push_back(random);

  for (size_t i = 0; i < chunkings.size(); ++i) {
    const Capture got = Read(text, model.SampleRateOption(), chunkings[i]);
    const std::string difference = Difference(got, model.Expected());
    if (!difference.empty()) {
      return "chunking " + std::to_string(i) + ", rate option " +
             std::to_string(model.SampleRateOption()) + ": " + difference + "\n--- dump:\n" + text +
             "\n---";
    }
  }
  // Read apart as a regular file is: a chunk at every timestamp line, and a few lines long.
  for (const size_t apart : {size_t{1}, size_t{2} + static_cast<size_t>(h % 97)}) {
    const Capture got = Read(text, model.SampleRateOption(), {}, apart);
    const std::string difference = Difference(got, model.Expected());
    if (!difference.empty()) {
      return "read apart from every " + std::to_string(apart) + " bytes, rate option " +
             std::to_string(model.SampleRateOption()) + ": " + difference + "\n--- dump:\n" + text +
             "\n---";
    }
  }
  return "";
}

}  // namespace edgetally_fuzz
