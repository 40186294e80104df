/*
 * Checks how CaptureFormats gets from a capture's path and the user's options to a format. Look
 * fills a query with the path's kind and its first bytes, Classify turns leading bytes into a
 * content, and Detect weighs options, path and content together; Refusal, Budgeted and MayWait are
 * then asked about the result. The tests are tables run through one loop, with the case's name or
 * path printed on failure. The first two build their bytes in memory, and only the last touches
 * the file system.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "CaptureFormats.h"

namespace {

using Content = CaptureFormats::Content;
using Format = CaptureFormats::Format;
using Path = CaptureFormats::Query::Path;

// The length is passed because the bytes begin with zeros: built from the pointer alone, the
// string would end at the first one and be empty.
const std::string kFst("\x00\x00\x00\x00\x00\x00\x00\x01\x49", 9);
// A wrapper block: its type, two lengths, then a gzip member.
const std::string kFstWrapped = "\xfe" + std::string(16, '\x10') + "\x1f\x8b";

TEST(CaptureFormatsTest, FirstBytesTellTheContent) {
  struct Case {
    const char* name;
    // A std::string, so that heads with zero bytes keep their full length. The wrapper cases cut
    // at 17 bytes, one type byte plus 16 length bytes, which stops just before the gzip member
    // begins.
    std::string head;
    // True when no more bytes will follow. It settles a head that is only the start of a magic:
    // "\x1f" alone is undecided while more may come, but plain once the input has ended.
    bool ended;
    Content content;
  } cases[] = {
      {"nothing yet", "", false, Content::kUndecided},
      {"empty", "", true, Content::kPlain},
      {"a dump", "$date today $end", false, Content::kPlain},
      {"gzip", "\x1f\x8b\x08", false, Content::kGzip},
      {"gzip's first byte, more to come", "\x1f", false, Content::kUndecided},
      {"gzip's first byte, then the end", "\x1f", true, Content::kPlain},
      {"gzip's first byte, then another", "\x1f\x8c", false, Content::kPlain},
      {"FST", kFst + "rest", false, Content::kFst},
      {"FST's start, more to come", kFst.substr(0, 5), false, Content::kUndecided},
      {"FST's start, then the end", kFst.substr(0, 5), true, Content::kPlain},
      {"a zero byte, then another block length", std::string("\x00\x00\x01", 3), false,
       Content::kPlain},
      {"FST compressed whole", kFstWrapped, false, Content::kFst},
      {"FST's wrapper up to its member", kFstWrapped.substr(0, 17), false, Content::kUndecided},
      {"FST's wrapper cut short", kFstWrapped.substr(0, 17), true, Content::kPlain},
      {"FST's wrapper around no gzip", kFstWrapped.substr(0, 17) + "xx", false, Content::kPlain},
      {"a sigrok session", "PK\x03\x04", false, Content::kSession},
      {"a zip's start, more to come", "PK\x03", false, Content::kUndecided},
      {"a zip's start, then the end", "PK", true, Content::kPlain},
      {"a word with a capital P", "Pulses", false, Content::kPlain},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaptureFormats::Classify(c.head, c.ended), c.content) << c.name;
  }
}

TEST(CaptureFormatsTest, OptionsThenContentChooseTheFormat) {
  // Compared with Refusal's whole text, so a change of wording there has to be made here as well.
  const char* refused =
      "--memory-limit applies to captures through libsigrok (--driver, a .sr session, "
      "--input-format)";
  struct Case {
    const char* name;
    CaptureFormats::Query query;
    Format format;
    bool refused;  // with --memory-limit
    // What MayWait must return. The format alone does not decide it: raw samples wait when they
    // come from a pipe but not from a regular file, which is why MayWait also takes the query.
    bool waits;
  };
  // Sessions are readable unless a case says otherwise, so a zip head leads to kSession here.
  auto query = [](Path path, std::string head = "") {
    CaptureFormats::Query q;
    q.path = path;
    q.head = std::move(head);
    q.sessions = true;
    return q;
  };
  // The option is a pointer to member, so one helper can set whichever flag a case needs. The
  // query comes by value, which leaves the shared session query unchanged.
  auto with = [](CaptureFormats::Query q, bool CaptureFormats::Query::*option) {
    q.*option = true;
    return q;
  };
  using Q = CaptureFormats::Query;
  // Reused with driver, input_format and raw set, to show that each of these options outranks what
  // the bytes say.
  const Q session = query(Path::kRegular, "PK\x03\x04");
  Q unreadable_session = session;
  unreadable_session.sessions = false;
  const Case cases[] = {
      {"a device", with(query(Path::kNone), &Q::driver), Format::kDevice, false, true},
      {"a device, a session file beside it", with(session, &Q::driver), Format::kDevice, false,
       true},
      {"an input module", with(session, &Q::input_format), Format::kInputModule, false, false},
      {"an input module from a pipe", with(query(Path::kStream), &Q::input_format),
       Format::kInputModule, false, false},
      {"raw samples that begin like a session", with(session, &Q::raw), Format::kRaw, true, false},
      {"raw samples from a pipe", with(query(Path::kStream), &Q::raw), Format::kRaw, true, true},
      {"no capture", query(Path::kNone), Format::kNone, true, false},
      {"raw samples without a capture", with(query(Path::kNone), &Q::raw), Format::kNone, true,
       false},
      {"a session", session, Format::kSession, false, false},
      {"a session, built without libsigrok", unreadable_session, Format::kDump, true, false},
      {"a VCD file", query(Path::kRegular, "$date"), Format::kVcdFile, true, false},
      {"an empty file", query(Path::kRegular), Format::kVcdFile, true, false},
      {"a gzip file", query(Path::kRegular, "\x1f\x8b\x08"), Format::kDump, true, false},
      {"an FST file", query(Path::kRegular, kFst), Format::kDump, true, false},
      {"a pipe", query(Path::kStream), Format::kDump, true, true},
      // The file is not there: its source says so when it opens it.
      {"a missing file", query(Path::kMissing), Format::kDump, true, false},
  };
  for (const Case& c : cases) {
    const Format format = CaptureFormats::Detect(c.query);
    EXPECT_EQ(format, c.format) << c.name << ": " << CaptureFormats::Name(format);
    EXPECT_EQ(CaptureFormats::Refusal(format, c.query), "") << c.name;
    // The same query with the limit added: Detect must give the same format as before, and only
    // the refusal may differ.
    Q limited = c.query;
    limited.memory_limit = true;
    EXPECT_EQ(CaptureFormats::Detect(limited), c.format) << c.name;
    EXPECT_EQ(CaptureFormats::Refusal(format, limited), c.refused ? refused : "") << c.name;
    // One column serves both checks, since the limit is refused for exactly those formats that are
    // not budgeted.
    EXPECT_EQ(CaptureFormats::Budgeted(format), !c.refused) << c.name;
    EXPECT_EQ(CaptureFormats::MayWait(format, c.query), c.waits) << c.name;
  }
}

// Looking must neither block on a FIFO that no one writes nor take its bytes.
TEST(CaptureFormatsTest, LooksOnlyIntoRegularFiles) {
  // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X's.
  char dir[] = "/tmp/capture-formats-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/dump.sr";
  const std::string fifo = std::string(dir) + "/fifo";
  std::FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  // 44 bytes in all, of which the expected head takes only the first kLongestMagic.
  const std::string bytes = "PK\x03\x04" + std::string(40, 'z');
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  // The write end is never opened, so an ordinary blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  struct Case {
    std::string path;
    // A directory shares kStream with the FIFO: it exists but is not a regular file, so its head
    // stays empty too.
    Path kind;
    std::string head;
  } cases[] = {
      {"", Path::kNone, ""},
      {"-", Path::kStream, ""},
      {file, Path::kRegular, bytes.substr(0, CaptureFormats::kLongestMagic)},
      {fifo, Path::kStream, ""},
      {dir, Path::kStream, ""},
      {std::string(dir) + "/missing", Path::kMissing, ""},
  };
  for (const Case& c : cases) {
    CaptureFormats::Query query;
    // Stale bytes put there on purpose: the cases that expect an empty head pass only if Look
    // clears it.
    query.head = "left over";
    CaptureFormats::Look(c.path, query);
    EXPECT_EQ(query.path, c.kind) << c.path;
    EXPECT_EQ(query.head, c.head) << c.path;
  }
  ::unlink(fifo.c_str());
  ::unlink(file.c_str());
  ::rmdir(dir);
}

}  // namespace
