/*
 * Feeds packets of packed logic samples to a LogicUnpacker and compares the capture that reaches a
 * RecordingSink, written as one text. The table covers the layouts: gaps between channel bits,
 * samples of several bytes, captures split over packets, and channels the samples are too narrow
 * to hold. The tests after it cover refused channel lists, a packet that turns too narrow, leaving
 * channels out midway, and more transitions than fit one batch. In each run the sample rate is set
 * before the first Feed().
 */
#include "LogicUnpacker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaptureError.h"
#include "RecordingSink.h"

namespace {

// Channels are reported in list order, whatever their bit index: the row with index 63 listed
// before index 0 expects `last` first.
struct UnpackCase {
  const char* name;
  std::vector<LogicUnpacker::Channel> channels;
  uint32_t unitsize;
  std::vector<std::vector<uint8_t>> packets;  // whole samples each
  std::string expected;
};

// In two_bytes_little_endian the bytes pair up as 0x0200, 0x0201 and 0x0001. Bit 9 is set in the
// first sample, so hi starts at 1; bit 0 rises at sample 1 and bit 9 falls at sample 2. The first
// sample gives only start levels, never transitions.
std::vector<UnpackCase> Cases() {
  return {
      // Probes 1, 3, 4, 6 of 8, as a session file with gaps holds them: bit b is index b, and
      // the bits of the disabled channels (1, 4, 6, 7) change without effect.
      {"channels_with_gaps_read_their_own_bits",
       {{"rst", 0}, {"clk", 2}, {"data", 3}, {"cs", 5}},
       1,
       {{0x01, 0x05, 0xd3, 0x0c, 0x2c}},
       "1000 Hz; rst=1 clk=0 data=0 cs=0; clk@1 clk@2 rst@3 clk@3 data@3 cs@4; length 5"},
      {"packets_continue_each_other",
       {{"a", 0}},
       1,
       {{0, 1}, {1}, {0, 0, 1}},
       "1000 Hz; a=0; a@1 a@3 a@5; length 6"},
      {"two_bytes_little_endian",
       {{"lo", 0}, {"hi", 9}},
       2,
       {{0x00, 0x02, 0x01, 0x02, 0x01, 0x00}},
       "1000 Hz; lo=0 hi=1; lo@1 hi@2; length 3"},
      {"three_byte_samples",
       {{"top", 17}},
       3,
       {{0xff, 0xff, 0x00, 0x00, 0x00, 0x02, 0xff, 0x00, 0x02}},
       "1000 Hz; top=0; top@1; length 3"},
      {"a_channel_at_bit_63_of_a_wide_sample",
       {{"last", 63}, {"first", 0}},
       9,
       {{0, 0, 0, 0, 0, 0, 0, 0x80, 0xaa, 1, 0, 0, 0, 0, 0, 0, 0, 0x55}},
       "1000 Hz; last=1 first=0; last@1 first@1; length 2"},
      {"no_samples_is_an_empty_capture", {{"a", 0}}, 1, {}, "1000 Hz; a=0; none; length 0"},
      // An old session: 16 probes, 1-byte samples. The bits beyond are no one's.
      {"channels_beyond_the_first_samples_are_absent",
       {{"a", 0}, {"far", 8}, {"top", 7}, {"farther", 15}},
       1,
       {{0x00, 0x81, 0x01}, {0x80}},
       "1000 Hz; a=0 far=0 (absent: 1-byte samples hold the channels with index 0 to 7 only) "
       "top=0 farther=0 (absent: 1-byte samples hold the channels with index 0 to 7 only); "
       "a@1 top@1 top@2 a@3 top@3; length 4"},
      {"all_channels_absent",
       {{"far", 8}},
       1,
       {{0xff, 0x00}},
       "1000 Hz; far=0 (absent: 1-byte samples hold the channels with index 0 to 7 only); none; "
       "length 2"},
  };
}

void PrintTo(const UnpackCase& c, std::ostream* os) {
  *os << c.name;
}

class LogicUnpackerTable : public ::testing::TestWithParam<UnpackCase> {};

TEST_P(LogicUnpackerTable, GivesItsCapture) {
  const UnpackCase& c = GetParam();
  RecordingSink sink;
  LogicUnpacker unpacker(sink, c.channels);
  unpacker.SetSampleRate(1000);
  std::string text;
  try {
    for (const std::vector<uint8_t>& packet : c.packets) {
      // Feed() takes a count of samples, not bytes: the 9-byte packet of 3-byte samples is passed
      // as 3.
      unpacker.Feed(packet.data(), packet.size() / c.unitsize, c.unitsize);
    }
    // Without packets this call alone yields the empty capture, with its header and length 0.
    unpacker.Finish();
    text = sink.Text();
    // One Publish() for each packet, and none when there were no packets.
    EXPECT_EQ(sink.PublishCount(), c.packets.size());
  } catch (const CaptureError& error) {
    text = "error " + std::to_string(error.line()) + ": " + error.what();
  }
  EXPECT_EQ(text, c.expected);
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(sink.Breaches().empty()) << sink.Breaches().front();
}

INSTANTIATE_TEST_SUITE_P(Packets, LogicUnpackerTable, ::testing::ValuesIn(Cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Both are refused by the constructor, before any data: index 64 is one past the highest bit the
// table reads, and two channels may not share a bit.
TEST(LogicUnpacker, RefusesChannelsItCannotRead) {
  RecordingSink sink;
  EXPECT_THROW(LogicUnpacker(sink, {{"a", 64}}), CaptureError);
  EXPECT_THROW(LogicUnpacker(sink, {{"a", 3}, {"b", 3}}), CaptureError);
}

// The first packet settles which channels are present. Samples too narrow there only mark a
// channel absent, as in the table, but once index 9 has been read from 2-byte samples, a 1-byte
// packet is an error.
TEST(LogicUnpacker, RefusesALaterPacketTooNarrowForItsChannels) {
  RecordingSink sink;
  LogicUnpacker unpacker(sink, {{"a", 0}, {"hi", 9}});
  unpacker.SetSampleRate(1);
  const uint8_t wide[] = {0x00, 0x02};
  unpacker.Feed(wide, 1, 2);
  const uint8_t narrow[] = {0x01};
  try {
    unpacker.Feed(narrow, 1, 1);
    FAIL() << "a 1-byte packet read for the channel with index 9";
  } catch (const CaptureError& error) {
    EXPECT_STREQ(error.what(),
                 "a logic packet of 1-byte samples cannot hold the channel with index 9");
  }
}

// Told which channels the run uses, it unpacks only theirs from the next packet on; the others
// keep the level they had.
TEST(LogicUnpacker, LeavesOutTheChannelsNotInUse) {
  RecordingSink sink;
  LogicUnpacker unpacker(sink, {{"a", 0}, {"b", 2}, {"c", 5}});
  unpacker.SetSampleRate(1);
  const uint8_t first[] = {0x04, 0x25, 0x00};
  unpacker.Feed(first, 3, 1);
  // The list is shorter than the channels, and c, which it does not mention, is left out just like
  // a.
  unpacker.UseOnly({false, true});
  // Samples 3 to 6. Bits 0 and 5 of 0x21 would raise a and c at sample 3, but only bit 2 counts
  // now: it is 0, 1, 0, 1, which gives b@4 b@5 b@6.
  const uint8_t second[] = {0x21, 0x04, 0x00, 0x25};
  unpacker.Feed(second, 4, 1);
  unpacker.Finish();
  EXPECT_EQ(sink.Text(), "1 Hz; a=0 b=1 c=0; a@1 c@1 a@2 b@2 c@2 b@4 b@5 b@6; length 7");
  EXPECT_TRUE(sink.Breaches().empty());
}

TEST(LogicUnpacker, ManyTransitionsCrossItsBatches) {
  // Every sample toggles two channels: more transitions than one batch holds.
  std::vector<uint8_t> samples(50000);
  // 0x81 sets bits 0 and 7, so both channels change at each sample from 1 to 49999, 99998
  // transitions in all.
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = (i % 2) != 0 ? 0x81 : 0x00;
  RecordingSink sink;
  LogicUnpacker unpacker(sink, {{"a", 0}, {"b", 7}});
  unpacker.SetSampleRate(1);
  unpacker.Feed(samples.data(), samples.size(), 1);
  unpacker.Finish();
  EXPECT_TRUE(sink.Breaches().empty());
  const std::string text = sink.Text();
  // Only the tail of the text is compared; the sink's own checks cover the order of what comes
  // before it.
  EXPECT_NE(text.find("a@49999 b@49999; length 50000"), std::string::npos)
      << text.substr(text.size() - 80);
}

}  // namespace
