/*
 * Writes values into one SimpleArchive, hands its string to another and reads them back, then
 * feeds hand-written strings to the readers to pin down what they accept and refuse. The archive
 * is one string with a read position: items must be read in the order they were written, and the
 * reader chooses the type, since the string carries none. A read that fails returns false and
 * moves neither the position nor the argument. SetString replaces the contents and starts reading
 * from the front.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "SimpleArchive.h"

namespace {

TEST(SimpleArchive, RoundTripsEveryKindInOrder) {
  // The text holds blanks, a colon after blanks and digits, so a reader that split on any of these
  // instead of counting characters would cut it short. The literal is in two pieces because the e
  // of "end" would otherwise be taken as a further hex digit of \xff.
  const std::string awkward = std::string("a b\n\t:12 \"quoted\", \x01\xff") + "end";
  SimpleArchive out;
  EXPECT_TRUE(out << "OrvaneTag");
  EXPECT_TRUE(out << awkward.c_str());
  EXPECT_TRUE(out << "");
  EXPECT_TRUE(out << Channel(0x123456789ABCull, 7, kDigitalChannel));
  EXPECT_TRUE(out << kUnassignedChannel);
  EXPECT_TRUE(out << Channel(1, 2, kAnalogChannel));
  EXPECT_TRUE(out << int32_t{1});
  EXPECT_TRUE(out << uint32_t{4294967295u});
  EXPECT_TRUE(out << uint64_t{18446744073709551615ull});

  SimpleArchive in;
  in.SetString(out.GetString());
  const char* text = nullptr;
  ASSERT_TRUE(in >> text);
  EXPECT_STREQ(text, "OrvaneTag");
  const char* second = nullptr;
  ASSERT_TRUE(in >> second);
  EXPECT_EQ(std::string(second), awkward);
  ASSERT_TRUE(in >> text);
  EXPECT_STREQ(text, "");
  // The pointer in second must survive the read of the empty text that followed it, so the archive
  // may not reuse one buffer for successive texts.
  EXPECT_STREQ(second, awkward.c_str()) << "earlier texts stay valid";
  Channel channel;
  ASSERT_TRUE(in >> channel);
  EXPECT_EQ(channel, Channel(0x123456789ABCull, 7, kDigitalChannel));
  ASSERT_TRUE(in >> channel);
  EXPECT_EQ(channel, kUnassignedChannel);
  ASSERT_TRUE(in >> channel);
  EXPECT_EQ(channel, Channel(1, 2, kAnalogChannel));
  uint32_t u32 = 0;
  ASSERT_TRUE(in >> u32);  // written signed, read unsigned
  EXPECT_EQ(u32, 1u);
  ASSERT_TRUE(in >> u32);
  EXPECT_EQ(u32, 4294967295u);
  uint64_t u64 = 0;
  ASSERT_TRUE(in >> u64);
  EXPECT_EQ(u64, 18446744073709551615ull);
  EXPECT_FALSE(in >> u32) << "nothing is left";
}

// Each input must fail the read it is given, leaving the argument and the position alone.
struct BadRead {
  const char* name;
  std::string input;
  enum Kind { kText, kChannel, kU32, kU64 } kind;
};

TEST(SimpleArchive, MalformedInputFailsCleanly) {
  const std::vector<BadRead> cases = {
      {"empty text", "", BadRead::kText},
      {"empty number", "", BadRead::kU32},
      {"blanks only", "   \n ", BadRead::kU64},
      {"length without colon", "5", BadRead::kText},
      {"length past the end", "10:short", BadRead::kText},
      {"huge length", "99999999999999999999999:x", BadRead::kText},
      {"length overflows size", "18446744073709551615:x", BadRead::kText},
      {"text not followed by a blank", "2:abc", BadRead::kText},
      {"negative length", "-1:a", BadRead::kText},
      {"number for text", "abc", BadRead::kText},
      {"negative into unsigned", "-1", BadRead::kU32},
      {"negative zero into unsigned", "-0", BadRead::kU64},
      {"too large for 32 bits", "4294967296", BadRead::kU32},
      {"too large for 64 bits", "18446744073709551616", BadRead::kU64},
      {"digits then garbage", "12abc", BadRead::kU32},
      {"plus sign", "+5", BadRead::kU32},
      {"text for number", "3:abc", BadRead::kU32},
      {"binary garbage", std::string("\x01\x02\xff\xfe", 4), BadRead::kU64},
      {"truncated channel", "1 2", BadRead::kChannel},
      {"channel index too large", "1 4294967296 1", BadRead::kChannel},
      {"channel type unknown", "1 2 7", BadRead::kChannel},
      {"channel with a negative id", "-1 2 1", BadRead::kChannel},
  };
  for (const BadRead& c : cases) {
    SCOPED_TRACE(c.name);
    SimpleArchive archive;
    archive.SetString(c.input.c_str());
    // Starting from true means that only a read that really reports failure passes the check after
    // the switch.
    bool ok = true;
    switch (c.kind) {
      case BadRead::kText: {
        const char* text = "untouched";
        ok = archive >> text;
        EXPECT_STREQ(text, "untouched");
        break;
      }
      case BadRead::kChannel: {
        // A channel is read as several numbers, and "1 2" runs out after two of them. Comparing
        // with 5, 6 shows that the parts already read were not stored.
        Channel channel(5, 6, kAnalogChannel);
        ok = archive >> channel;
        EXPECT_EQ(channel, Channel(5, 6, kAnalogChannel));
        break;
      }
      case BadRead::kU32: {
        uint32_t value = 77;
        ok = archive >> value;
        EXPECT_EQ(value, 77u);
        break;
      }
      case BadRead::kU64: {
        uint64_t value = 77;
        ok = archive >> value;
        EXPECT_EQ(value, 77u);
        break;
      }
    }
    EXPECT_FALSE(ok);
  }
}

TEST(SimpleArchive, AFailedReadKeepsThePositionForTheNextRead) {
  SimpleArchive archive;
  archive.SetString("-5 3:abc 42");
  uint32_t number = 0;
  EXPECT_FALSE(archive >> number);  // negative
  const char* text = nullptr;
  EXPECT_FALSE(archive >> text);  // still at "-5"
  archive.SetString("3:abc 42");
  // The 3 before the colon looks like a number, but the item is refused as a whole and the
  // position goes back to its start. Otherwise the text read that follows would begin at ":abc".
  EXPECT_FALSE(archive >> number);
  ASSERT_TRUE(archive >> text);
  EXPECT_STREQ(text, "abc");
  ASSERT_TRUE(archive >> number);
  EXPECT_EQ(number, 42u);
}

TEST(SimpleArchive, AcceptsAnyBlanksBetweenItems) {
  SimpleArchive archive;
  // The length 3 covers "a b" with its inner blank. Blanks before the first item and after the
  // last are allowed too.
  archive.SetString("  3:a b\n\t 12\r\n7 8 1  ");
  const char* text = nullptr;
  ASSERT_TRUE(archive >> text);
  EXPECT_STREQ(text, "a b");
  uint32_t number = 0;
  ASSERT_TRUE(archive >> number);
  EXPECT_EQ(number, 12u);
  Channel channel;
  ASSERT_TRUE(archive >> channel);
  EXPECT_EQ(channel, Channel(7, 8, kDigitalChannel));
}

TEST(SimpleArchive, NullAndSetStringStartAfresh) {
  SimpleArchive archive;
  archive << uint32_t{5};
  // A null string empties the archive, so the 5 written before it can no longer be read.
  archive.SetString(nullptr);
  EXPECT_STREQ(archive.GetString(), "");
  uint32_t number = 0;
  EXPECT_FALSE(archive >> number);
  // Null is written as a text of length zero, the same form an empty string would take.
  EXPECT_TRUE(archive << static_cast<const char*>(nullptr));
  EXPECT_STREQ(archive.GetString(), "0:");
}

}  // namespace
