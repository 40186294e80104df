#include "CaptureFormats.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Format = CaptureFormats::Format;
using Content = CaptureFormats::Content;
using Query = CaptureFormats::Query;

// How a format's first sample comes: at once, at any time, or at any time from a stream.
enum class Waits { kNever, kAlways, kFromStream };

// One format: the first row whose `chooses` holds for the capture is its format. The options
// come first, then what the file holds.
struct Row {
  Format format;
  const char* name;
  bool (*chooses)(const Query& query);
  bool budgeted;  // grows in memory while it runs (libsigrok's captures)
  Waits waits;
};

// A regular file whose first bytes say `content`.
bool FileHolds(const Query& query, Content content) {
  return query.path == Query::Path::kRegular &&
         CaptureFormats::Classify(query.head, true) == content;
}

const Row kRows[] = {
    {Format::kDevice, "a device", [](const Query& q) { return q.driver; }, true, Waits::kAlways},
    {Format::kInputModule, "a libsigrok input format",
     [](const Query& q) { return q.input_format; }, true, Waits::kNever},
    // --raw-channels without a capture: the settings of a raw capture (--list-settings).
    {Format::kNone, "no capture", [](const Query& q) { return q.path == Query::Path::kNone; },
     false, Waits::kNever},
    {Format::kRaw, "raw samples", [](const Query& q) { return q.raw; }, false, Waits::kFromStream},
    // Built without libsigrok, a session is read as what its options say: a dump, which it is not.
    {Format::kSession, "a sigrok session",
     [](const Query& q) { return q.sessions && FileHolds(q, Content::kSession); }, true,
     Waits::kNever},
    {Format::kVcdFile, "a VCD file", [](const Query& q) { return FileHolds(q, Content::kPlain); },
     false, Waits::kNever},
    {Format::kDump, "a dump", [](const Query&) { return true; }, false, Waits::kFromStream},
};

const Row& RowOf(Format format) {
  return *std::find_if(std::begin(kRows), std::end(kRows),
                       [format](const Row& row) { return row.format == format; });
}

// A gzip member begins with 1f 8b. An FST file begins with its header block: type 0, then the
// block's length, 329, as a big-endian 64-bit number; or, compressed whole (as GHDL writes it),
// with a wrapper block: type 254, two 64-bit lengths, then a gzip member. A sigrok session is a
// zip archive. No value change dump begins with any of these.
constexpr unsigned char kGzipMagic[] = {0x1f, 0x8b};
constexpr unsigned char kFstMagic[] = {0x00, 0, 0, 0, 0, 0, 0, 0x01, 0x49};
constexpr unsigned char kFstWrapper = 0xfe;
constexpr size_t kFstWrappedGzipAt = 17;
constexpr unsigned char kZipMagic[] = {'P', 'K', 0x03, 0x04};
static_assert(CaptureFormats::kLongestMagic == kFstWrappedGzipAt + sizeof kGzipMagic);

// Whether `head` starts with `magic`; kUndecided while it is a shorter prefix of it and more may
// come.
Content Match(const std::string& head, bool ended, const unsigned char* magic, size_t size,
              Content content) {
  const size_t common = std::min(head.size(), size);
  if (std::memcmp(head.data(), magic, common) != 0) return Content::kPlain;
  if (common == size) return content;
  return ended ? Content::kPlain : Content::kUndecided;
}

}  // namespace

CaptureFormats::Content CaptureFormats::Classify(const std::string& head, bool ended) {
  if (head.empty()) return ended ? Content::kPlain : Content::kUndecided;
  const auto first = static_cast<unsigned char>(head[0]);
  if (first == kGzipMagic[0])
    return Match(head, ended, kGzipMagic, sizeof kGzipMagic, Content::kGzip);
  if (first == kFstMagic[0]) return Match(head, ended, kFstMagic, sizeof kFstMagic, Content::kFst);
  if (first == kZipMagic[0])
    return Match(head, ended, kZipMagic, sizeof kZipMagic, Content::kSession);
  if (first == kFstWrapper) {
    if (head.size() <= kFstWrappedGzipAt) return ended ? Content::kPlain : Content::kUndecided;
    return Match(head.substr(kFstWrappedGzipAt), ended, kGzipMagic, sizeof kGzipMagic,
                 Content::kFst);
  }
  return Content::kPlain;
}

void CaptureFormats::Look(const std::string& path, Query& query) {
  query.head.clear();
  if (path.empty()) {
    query.path = Query::Path::kNone;
    return;
  }
  if (path == "-") {
    query.path = Query::Path::kStream;
    return;
  }
  struct stat info = {};
  if (::stat(path.c_str(), &info) != 0) {
    query.path = Query::Path::kMissing;
    return;
  }
  query.path = S_ISREG(info.st_mode) ? Query::Path::kRegular : Query::Path::kStream;
  if (query.path != Query::Path::kRegular) return;
  // Replaced between the two looks, the file is a stream to be read as it comes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  char head[kLongestMagic];
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const ssize_t n = regular ? ::pread(fd, head, sizeof head, 0) : -1;
  ::close(fd);
  if (!regular) query.path = Query::Path::kStream;
  if (n > 0) query.head.assign(head, static_cast<size_t>(n));
}

CaptureFormats::Format CaptureFormats::Detect(const Query& query) {
  const Row& row = *std::find_if(std::begin(kRows), std::end(kRows),
                                 [&query](const Row& r) { return r.chooses(query); });
  return row.format;
}

std::string CaptureFormats::Refusal(Format format, const Query& query) {
  if (query.memory_limit && !RowOf(format).budgeted) {
    return "--memory-limit applies to captures through libsigrok (--driver, a .sr session, "
           "--input-format)";
  }
  return {};
}

const char* CaptureFormats::Name(Format format) {
  return RowOf(format).name;
}

bool CaptureFormats::Budgeted(Format format) {
  return RowOf(format).budgeted;
}

bool CaptureFormats::MayWait(Format format, const Query& query) {
  switch (RowOf(format).waits) {
    case Waits::kNever:
      return false;
    case Waits::kAlways:
      return true;
    case Waits::kFromStream:
      return query.path == Query::Path::kStream;
  }
  return false;
}
