/*
 * Runs a RawReader over short byte strings, each cut into chunks of several sizes, and compares
 * the resulting capture text, which must not depend on the cuts. Channels are named D0, D1 and so
 * on by bit, and a sample takes as many whole bytes as its channels need. The last test narrows
 * the channels in use between two Feed() calls.
 */
#include "RawReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingSink.h"

namespace {

struct RawCase {
  const char* name;
  uint32_t channels;
  std::vector<unsigned char> bytes;
  std::string expected;
};

// With 12 channels a sample is 2 bytes, low byte first: 00 08 is 0x0800, so D11 starts at 1, and
// 01 00 is 0x0001, so D0 rises and D11 falls at sample 1. With 9 channels, 3 bytes make one sample
// and leave 1 byte over.
std::vector<RawCase> Cases() {
  return {
      {"one_byte_per_sample",
       3,
       {0x01, 0x03, 0x02, 0x02, 0x00},
       "1000 Hz; D0=1 D1=0 D2=0; D1@1 D0@2 D1@4; length 5"},
      {"unused_high_bits_are_ignored",
       2,
       {0xF0, 0xF1, 0x0C},
       "1000 Hz; D0=0 D1=0; D0@1 D0@2; length 3"},
      {"two_bytes_little_endian",
       12,
       {0x00, 0x08, 0x01, 0x00},
       "1000 Hz; D0=0 D1=0 D2=0 D3=0 D4=0 D5=0 D6=0 D7=0 D8=0 D9=0 D10=0 D11=1; D0@1 D11@1; length "
       "2"},
      {"sixty_four_channels",
       64,
       {0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0},
       ""},  // checked below by channel count and the one transition
      {"no_input_is_an_empty_capture", 1, {}, "1000 Hz; D0=0; none; length 0"},
      {"input_ending_inside_a_sample",
       9,
       {0x01, 0x00, 0x01},
       "error 0: the input ends inside a sample (1 byte left over; each sample is 2 bytes)"},
  };
}

void PrintTo(const RawCase& c, std::ostream* os) {
  *os << c.name;
}

class RawReaderTable : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawReaderTable, ReadsTheSameInAnyChunking) {
  const RawCase& c = GetParam();
  const std::string input(c.bytes.begin(), c.bytes.end());
  // 0 feeds everything at once; 1 and 3 also cut inside samples of 2 and 8 bytes, so the reader
  // must carry a partial sample over to the next Feed().
  for (size_t chunk : {size_t{0}, size_t{1}, size_t{3}}) {
    SCOPED_TRACE("chunk size " + std::to_string(chunk));
    RecordingSink sink;
    RawReader reader(sink, RawReader::Options{c.channels, 1000});
    const std::string text = ReadInChunks(reader, sink, input, chunk);
    // Only the row with 64 channels leaves its text empty. Matching from the semicolon before
    // D63@1 to the length shows that it is the only transition.
    if (c.expected.empty()) {
      EXPECT_NE(text.find(" D63=1;"), std::string::npos) << text;
      EXPECT_NE(text.find("; D63@1; length 2"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text, c.expected);
    }
    EXPECT_EQ(sink.Breaches(), std::vector<std::string>{});
  }
}

// Told which channels the run uses, the reader leaves out the others' transitions from the next
// sample on.
TEST(RawReader, LeavesOutTheChannelsNotInUse) {
  RecordingSink sink;
  RawReader reader(sink, RawReader::Options{3, 1000});
  // The lengths are given because the second string holds a zero byte, where a plain C string
  // would end.
  const std::string head("\x01\x06", 2);
  reader.Feed(head.data(), head.size());
  reader.UseOnly({false, true, false});
  const std::string rest("\x05\x00\x02", 3);
  reader.Feed(rest.data(), rest.size());
  reader.Finish();
  // At sample 2 the byte 0x05 would raise D0 again, but only the fall of D1 is kept; D1 then rises
  // at sample 4.
  EXPECT_EQ(sink.Text(), "1000 Hz; D0=1 D1=0 D2=0; D0@1 D1@1 D2@1 D1@2 D1@4; length 5");
  EXPECT_TRUE(sink.Breaches().empty());
}

INSTANTIATE_TEST_SUITE_P(Raw, RawReaderTable, ::testing::ValuesIn(Cases()),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
