/*
 * Checks that a session's zip archive is whole and that its metadata keeps to limits, throwing a
 * CaptureError that gives the reason, or returning false when the caller's stop function ends it.
 * The directory is found from the archive's end, its entries become members, and each member's
 * local header is compared with its entry. Only then is data read through: the metadata first,
 * then the rest on several threads. Later steps rely on bounds that earlier ones have proved, so
 * their order matters.
 */
#include "SessionArchiveCheck.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "CaptureError.h"
#include "ShownText.h"
#include "TextBlanks.h"

namespace {

// Data is read and inflated in blocks of this size, so that no member is ever held whole.
constexpr size_t kBlock = size_t{64} << 10;
// zlib inflates some 350 MB a second of a quiet capture, which libsigrok inflates once more:
// a file's members are checked on up to this many threads, one for every so many bytes they
// hold.
constexpr unsigned kWorkers = 4;
constexpr uint64_t kBytesPerThread = uint64_t{16} << 20;
// The channels LogicUnpacker reads: 64, so no sample needs more than 8 bytes.
constexpr uint64_t kMostLogicChannels = 64;
constexpr uint64_t kMostUnitSize = 8;
// libsigrok makes each declared channel by appending it to a list, in time that grows with the
// square of their count (100 000 take seconds, 1 000 000 many minutes, deaf to Ctrl-C). Analog
// channels are not read here, and no instrument has nearly this many.
constexpr uint64_t kMostAnalogChannels = 256;
// The metadata of a session with all its channels named is a few kilobytes.
constexpr uint64_t kMostMetadata = uint64_t{1} << 20;
// The end of central directory record: its own 22 bytes and a comment of at most 65535.
constexpr uint64_t kEndRecord = 22;
// 22 + 65535 = 65557 bytes, the farthest from the end that the record can start.
constexpr uint64_t kEndSearch = kEndRecord + 0xffff;
constexpr uint64_t kEnd64Record = 56;
constexpr uint64_t kEnd64Locator = 20;
constexpr uint64_t kCentralHeader = 46;
constexpr uint64_t kLocalHeader = 30;

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint16_t kFlagEncrypted = 1 << 0;
constexpr uint16_t kFlagDescriptor = 1 << 3;  // sizes and CRC follow the data, not in the header
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;

// Goes through unsigned char, as a plain char of 0x80 or more may be negative and would set the
// upper bits. The bytes 50 4b give 0x4b50.
uint16_t Le16(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t Le32(const char* p) {
  return Le16(p) | (static_cast<uint32_t>(Le16(p + 2)) << 16);
}

uint64_t Le64(const char* p) {
  return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
}

[[noreturn]] void Refuse(const std::string& message) {
  throw CaptureError(0, message);
}

std::string Shown(const std::string& text) {
  return ShownText::Plain(text, 80);
}

// A whole number as GLib's key files read one (an optional plus, decimal digits), saturating;
// false for anything else, negative numbers included.
bool ParseWhole(const std::string& text, uint64_t* value) {
  size_t i = !text.empty() && text[0] == '+' ? 1 : 0;
  if (i == text.size()) return false;
  uint64_t n = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Tested before multiplying, so that n never wraps. For 18446744073709551616, one above
    // UINT64_MAX, n is 1844674407370955161 at the last digit 6, above the limit of
    // 1844674407370955160, and becomes UINT64_MAX; further digits leave it there.
    n = n > (UINT64_MAX - digit) / 10 ? UINT64_MAX : n * 10 + digit;
  }
  *value = n;
  return true;
}

// One entry of the central directory, with the directory's values, those of a zip64 entry already
// widened. Its data can be read only after ReadLocalHeader, which sets where it starts.
struct Member {
  std::string name;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint64_t compressed = 0;
  uint64_t size = 0;
  uint64_t local = 0;  // where its local header starts
  uint64_t data = 0;   // where its data starts, once the local header is read
};

struct Section {
  std::string name;
  std::vector<std::pair<std::string, std::string>> keys;  // in order, repeats included
};

// The metadata as GLib's key files read it: "[section]" lines, "key=value" lines, "#" comments.
std::vector<Section> ParseMetadata(const std::string& text) {
  std::vector<Section> sections;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = TextBlanks::Trimmed(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      // "[device 1]" has its closing bracket at 9, so the 8 characters from 1 on give "device 1";
      // without a bracket the rest of the line is the name.
      sections.push_back(
          {line.substr(1, close == std::string::npos ? std::string::npos : close - 1), {}});
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos || sections.empty()) continue;
    sections.back().keys.emplace_back(TextBlanks::Trimmed(line.substr(0, equals)),
                                      TextBlanks::Trimmed(line.substr(equals + 1)));
  }
  return sections;
}

class Inflater {
 public:
  Inflater() {
    // A negative window size tells zlib to expect bare deflate data, as zip members hold it; with
    // a positive one it would look for a zlib header and fail.
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~Inflater() { inflateEnd(&stream_); }
  z_stream& Stream() { return stream_; }

  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

 private:
  z_stream stream_ = {};
};

// One pass over one archive: Run is meant for a fresh object, since its steps append to members_.
// The cache behind Get serves the calling thread alone; CheckData, which runs on several, reads
// through read_ into buffers of its own. So read_ and stop_ must bear calls from several threads
// at once, and as references they must outlive the object.
class Archive {
 public:
  Archive(const SessionArchiveCheck::ReadAt& read, uint64_t size,
          const SessionArchiveCheck::Stop& stop, unsigned workers)
      : read_(read), size_(size), stop_(stop), workers_(std::max(1u, workers)) {}

  bool Run() {
    FindDirectory();
    ReadDirectory();
    for (Member& member : members_)
      ReadLocalHeader(member);
    CheckNoOverlap();
    // The metadata first: what it declares is checked before any long inflating.
    const auto metadata = by_name_.find("metadata");
    if (metadata != by_name_.end()) {
      const Member& member = members_[metadata->second];
      // Tested before reading, since text will hold the whole member; CheckData refuses data that
      // turns out longer than this size.
      if (member.size > kMostMetadata) {
        Refuse("metadata: " + std::to_string(member.size) +
               " bytes, where a session's metadata is a few kilobytes");
      }
      std::string text;
      if (!CheckData(member, &text)) return false;
      CheckMetadata(text);
    }
    std::vector<size_t> rest;
    for (size_t i = 0; i < members_.size(); ++i) {
      if (members_[i].name != "metadata") rest.push_back(i);
    }
    return CheckAll(rest);
  }

 private:
  // The `n` bytes at `offset`; refused when they lie beyond the archive's end.
  const char* Get(uint64_t offset, size_t n) {
    // Compared by subtraction, so that a huge offset cannot wrap the sum.
    if (offset > size_ || n > size_ - offset) Refuse("the archive refers to bytes beyond its end");
    // A refill takes at least kBlock bytes from offset on, or what is left of the archive, so that
    // neighbouring headers share one read. It replaces the bytes under pointers returned before: a
    // caller must copy or finish with one result before it calls again.
    if (offset < cached_at_ || offset + n > cached_at_ + cache_.size()) {
      cache_.resize(static_cast<size_t>(std::min<uint64_t>(std::max(n, kBlock), size_ - offset)));
      const size_t got = read_(offset, cache_.data(), cache_.size());
      cached_at_ = offset;
      if (got < n) Refuse("the archive is shorter than it was a moment ago");
      cache_.resize(got);
    }
    return cache_.data() + (offset - cached_at_);
  }

  // Sets count_, directory_at_ and directory_size_ from the end record or, in a zip64 archive,
  // from the 64-bit record, and proves that the directory ends before that record starts.
  void FindDirectory() {
    if (size_ < kEndRecord) Refuse("not a zip archive: it is too short (a truncated session?)");
    const uint64_t tail_size = std::min(size_, kEndSearch);
    const uint64_t tail_at = size_ - tail_size;
    const std::string tail(Get(tail_at, static_cast<size_t>(tail_size)),
                           static_cast<size_t>(tail_size));
    uint64_t end = UINT64_MAX;
    // Runs from the last place where 22 bytes fit down to 0. A signature counts only if the
    // comment length after it reaches exactly the archive's end, so that the same bytes by chance
    // elsewhere are passed over: at 78 in a tail of 105 the comment must have 5 bytes, as 78 + 22
    // + 5 = 105.
    for (uint64_t at = tail_size - kEndRecord + 1; at-- > 0;) {
      if (Le32(&tail[at]) == kEndSignature && at + kEndRecord + Le16(&tail[at + 20]) == tail_size) {
        end = at;
        break;
      }
    }
    if (end == UINT64_MAX) {
      Refuse("the archive's central directory is missing or cut short (a truncated session?)");
    }
    const char* record = &tail[end];
    end += tail_at;
    uint64_t disk = Le16(record + 4);
    uint64_t directory_disk = Le16(record + 6);
    uint64_t on_disk = Le16(record + 8);
    count_ = Le16(record + 10);
    directory_size_ = Le32(record + 12);
    directory_at_ = Le32(record + 16);
    if (count_ == 0xffff || directory_size_ == 0xffffffff || directory_at_ == 0xffffffff) {
      // A zip64 archive: the locator just before the record points to the 64-bit record.
      const std::string missing = "the archive's zip64 directory record is missing";
      // Keeps the subtractions below from wrapping: the locator and the 64-bit record need 20 + 56
      // = 76 bytes before the end record.
      if (end < kEnd64Locator + kEnd64Record) Refuse(missing);
      const char* locator = Get(end - kEnd64Locator, kEnd64Locator);
      const uint64_t record64_at = Le64(locator + 8);
      if (Le32(locator) != kEnd64LocatorSignature ||
          record64_at > end - kEnd64Locator - kEnd64Record) {
        Refuse(missing);
      }
      const char* record64 = Get(record64_at, kEnd64Record);
      if (Le32(record64) != kEnd64Signature)
        Refuse("the archive's zip64 directory record is damaged");
      disk = Le32(record64 + 16);
      directory_disk = Le32(record64 + 20);
      on_disk = Le64(record64 + 24);
      count_ = Le64(record64 + 32);
      directory_size_ = Le64(record64 + 40);
      directory_at_ = Le64(record64 + 48);
      end = record64_at;
    }
    if (disk != 0 || directory_disk != 0 || on_disk != count_) {
      Refuse("the archive is split over several disks, which no session is");
    }
    // Written so that 64-bit values from the file cannot wrap; afterwards directory_at_ +
    // directory_size_ is at most end.
    if (directory_at_ > end || directory_size_ > end - directory_at_) {
      Refuse("the archive's central directory lies outside the file (a truncated session?)");
    }
  }

  void ReadDirectory() {
    uint64_t at = directory_at_;
    const uint64_t end = directory_at_ + directory_size_;
    // The count comes from the file and reserves no memory. An entry takes at least 46 bytes, so
    // too large a count ends in a refusal once the directory's bytes run out.
    for (uint64_t i = 0; i < count_; ++i) {
      const std::string entry = "the archive's central directory is damaged at entry " +
                                std::to_string(i + 1) + " of " + std::to_string(count_);
      if (end - at < kCentralHeader) Refuse(entry);
      const char* header = Get(at, kCentralHeader);
      if (Le32(header) != kCentralSignature) Refuse(entry);
      Member member;
      member.flags = Le16(header + 8);
      member.method = Le16(header + 10);
      member.crc = Le32(header + 16);
      member.compressed = Le32(header + 20);
      member.size = Le32(header + 24);
      const size_t name_size = Le16(header + 28);
      const size_t extra_size = Le16(header + 30);
      const size_t comment_size = Le16(header + 32);
      member.local = Le32(header + 42);
      // Checked before at moves on, so that at never passes end and end - at cannot wrap.
      if (end - at - kCentralHeader < uint64_t{name_size} + extra_size + comment_size)
        Refuse(entry);
      // From here on header is not used, as these calls may refill the cache it points into.
      member.name.assign(Get(at + kCentralHeader, name_size), name_size);
      const std::string extra(Get(at + kCentralHeader + name_size, extra_size), extra_size);
      at += kCentralHeader + name_size + extra_size + comment_size;
      ReadZip64Sizes(extra, member);
      if (!by_name_.emplace(member.name, members_.size()).second) {
        Refuse(Shown(member.name) + ": two members of the archive have this name");
      }
      members_.push_back(std::move(member));
    }
  }

  // The 64-bit sizes and offset that stand in a zip64 extra field for those at their maximum.
  static void ReadZip64Sizes(const std::string& extra, Member& member) {
    if (member.size != 0xffffffff && member.compressed != 0xffffffff && member.local != 0xffffffff)
      return;
    for (size_t at = 0; at + 4 <= extra.size();) {
      const uint16_t id = Le16(&extra[at]);
      const size_t length = Le16(&extra[at + 2]);
      if (at + 4 + length > extra.size()) break;
      if (id == kZip64Extra) {
        size_t field = at + 4;
        // The zip format fixes this order, and a value is present only for a field at its maximum:
        // when that is local alone, the first 8 bytes of the block are local's.
        for (uint64_t* value : {&member.size, &member.compressed, &member.local}) {
          if (*value != 0xffffffff) continue;
          if (field + 8 > at + 4 + length) {
            Refuse(Shown(member.name) + ": its directory entry lacks its 64-bit sizes");
          }
          *value = Le64(&extra[field]);
          field += 8;
        }
        return;
      }
      at += 4 + length;
    }
    Refuse(Shown(member.name) + ": its directory entry lacks its 64-bit sizes");
  }

  // Holds the local header against the directory's entry and sets member.data. Bounds are taken
  // against directory_at_ rather than the archive's size, since the members' data comes before the
  // directory.
  void ReadLocalHeader(Member& member) {
    const std::string name = Shown(member.name);
    if (member.local > directory_at_ || directory_at_ - member.local < kLocalHeader) {
      Refuse(name + ": its data lies outside the archive (a damaged session)");
    }
    const char* header = Get(member.local, kLocalHeader);
    if (Le32(header) != kLocalSignature) {
      Refuse(name + ": no local header where the directory says (a damaged session)");
    }
    const uint16_t method = Le16(header + 8);
    const uint32_t crc = Le32(header + 14);
    const uint64_t compressed = Le32(header + 18);
    const uint64_t size = Le32(header + 22);
    const size_t name_size = Le16(header + 26);
    const size_t extra_size = Le16(header + 28);
    const uint64_t after = member.local + kLocalHeader;
    if (directory_at_ - after < uint64_t{name_size} + extra_size) {
      Refuse(name + ": its data lies outside the archive (a damaged session)");
    }
    if (std::string(Get(after, name_size), name_size) != member.name) {
      Refuse(name + ": its local header names another member (a damaged session)");
    }
    std::string differs;
    if (method != member.method) differs = "compression method";
    // With the descriptor flag the header may carry zeros for the CRC and sizes, so only the
    // method is compared.
    if ((member.flags & kFlagDescriptor) == 0) {
      if (crc != member.crc) differs = "CRC-32";
      // A zip64 member keeps its sizes in the local header's extra field.
      if (compressed != 0xffffffff && compressed != member.compressed) {
        differs = "compressed size " + std::to_string(compressed) + ", not " +
                  std::to_string(member.compressed);
      }
      if (size != 0xffffffff && size != member.size) {
        differs = "size " + std::to_string(size) + ", not " + std::to_string(member.size);
      }
    }
    if (!differs.empty()) {
      Refuse(name + ": its local header and the central directory disagree (" + differs +
             "): a damaged session");
    }
    // The local extra field may differ in length from the directory's, so only this header tells
    // where the data starts.
    member.data = after + name_size + extra_size;
    // Proves that data + compressed is at most directory_at_, which the sum in CheckNoOverlap and
    // the reads in CheckData rely on.
    if (member.compressed > directory_at_ - member.data) {
      Refuse(name + ": its data runs past the archive's end (a truncated session?)");
    }
  }

  // Needs data, so it runs after the local headers are read. In order of local headers, each
  // member must start at or after the end of the one before; neighbours are enough, since the ends
  // then rise too. Two entries sharing a local header are refused, as data lies at least 30 bytes
  // after it. Gaps are allowed: a data descriptor makes one.
  void CheckNoOverlap() const {
    std::vector<const Member*> in_order;
    for (const Member& member : members_)
      in_order.push_back(&member);
    std::sort(in_order.begin(), in_order.end(),
              [](const Member* a, const Member* b) { return a->local < b->local; });
    for (size_t i = 1; i < in_order.size(); ++i) {
      if (in_order[i]->local < in_order[i - 1]->data + in_order[i - 1]->compressed) {
        Refuse(Shown(in_order[i]->name) + ": its bytes overlap those of " +
               Shown(in_order[i - 1]->name) + " (a damaged session)");
      }
    }
  }

  // Reads the member's data through, inflating it if it is compressed, and compares its size and
  // CRC-32 with the directory's; `keep`, when given, receives the data. False when stopped.
  bool CheckData(const Member& member, std::string* keep) {
    const std::string name = Shown(member.name);
    if ((member.flags & kFlagEncrypted) != 0) Refuse(name + ": the member is encrypted");
    if (member.method != kStored && member.method != kDeflated) {
      Refuse(name + ": compressed with method " + std::to_string(member.method) +
             ", where a session's members are stored or deflated");
    }
    if (member.method == kStored && member.compressed != member.size) {
      Refuse(name + ": a stored member of " + std::to_string(member.compressed) +
             " bytes, whose directory entry gives " + std::to_string(member.size));
    }
    std::unique_ptr<Inflater> inflater;
    if (member.method == kDeflated) inflater = std::make_unique<Inflater>();
    std::vector<char> input(kBlock);
    std::vector<char> output(inflater ? kBlock : 0);
    uLong crc = crc32(0, Z_NULL, 0);
    uint64_t produced = 0;
    bool ended = false;
    // Tests the size before the data is kept, so that keep never grows beyond member.size and data
    // that inflates to far more is refused within one output block of the limit.
    auto take = [&](const char* data, size_t n) {
      produced += n;
      if (produced > member.size) {
        Refuse(name + ": holds more than the " + std::to_string(member.size) +
               " bytes its directory entry gives (a damaged session)");
      }
      crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(n));
      if (keep != nullptr) keep->append(data, n);
    };
    for (uint64_t done = 0; done < member.compressed;) {
      if (stop_ && stop_()) return false;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, member.compressed - done));
      if (read_(member.data + done, input.data(), n) != n) {
        Refuse("the archive is shorter than it was a moment ago");
      }
      done += n;
      if (!inflater) {
        take(input.data(), n);
        continue;
      }
      z_stream& stream = inflater->Stream();
      stream.next_in = reinterpret_cast<Bytef*>(input.data());
      stream.avail_in = static_cast<uInt>(n);
      // Goes on while input is left or the output block came back full, since zlib may then hold
      // more output although the input is used up.
      do {
        stream.next_out = reinterpret_cast<Bytef*>(output.data());
        stream.avail_out = static_cast<uInt>(output.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        const size_t out = output.size() - stream.avail_out;
        take(output.data(), out);
        if (status == Z_STREAM_END) {
          ended = true;
          break;
        }
        // Without more input no progress is possible, which is no error yet; if none follows,
        // ended stays false and the member is refused below.
        if (status == Z_BUF_ERROR && out == 0) break;  // it needs the next block
        if (status != Z_OK && status != Z_BUF_ERROR) {
          Refuse(name + ": damaged compressed data (" +
                 std::string(stream.msg != nullptr ? stream.msg : zError(status)) + ")");
        }
      } while (stream.avail_in > 0 || stream.avail_out == 0);
      // The deflate stream must end on the last compressed byte. This also keeps inflate() from
      // being called again after the stream's end.
      if (ended && (stream.avail_in > 0 || done < member.compressed)) {
        Refuse(name + ": its compressed data ends before the " + std::to_string(member.compressed) +
               " bytes its directory entry gives");
      }
    }
    // Refuses a deflated member of 0 compressed bytes too, as even empty data needs a final block
    // to end its stream.
    if (inflater && !ended) {
      Refuse(name + ": its compressed data is cut short: the " + std::to_string(member.compressed) +
             " bytes its directory entry gives end inside it (a damaged session)");
    }
    if (produced != member.size) {
      Refuse(name + ": holds " + std::to_string(produced) +
             " bytes, where its directory entry gives " + std::to_string(member.size) +
             " (a damaged session)");
    }
    if (crc != member.crc) {
      Refuse(name + ": its data does not match its CRC-32 (a damaged session)");
    }
    return true;
  }

  // The members' data, on up to workers_ threads, each taking the next member in turn. Members
  // after the first that failed are skipped and those before it are all checked, so that the
  // refusal is the first one in directory order, as on one thread.
  bool CheckAll(const std::vector<size_t>& members) {
    std::atomic<size_t> next{0};
    std::atomic<size_t> first_failed{SIZE_MAX};
    std::atomic<bool> stopped{false};
    // Each slot is written by the one thread that drew its index and is read after the joins, so
    // it needs no lock.
    std::vector<std::exception_ptr> errors(members.size());
    const auto work = [&] {
      for (;;) {
        // Indexes come out in rising order and first_failed only falls, so a thread that draws one
        // above it can end: later ones would be above it too, and lower ones have been drawn
        // already.
        const size_t i = next.fetch_add(1);
        if (i >= members.size() || i > first_failed.load() || stopped.load()) return;
        try {
          if (!CheckData(members_[members[i]], nullptr)) stopped.store(true);
        } catch (...) {
          // Kept for the calling thread, as an exception that leaves a thread's function ends the
          // program.
          errors[i] = std::current_exception();
          size_t seen = first_failed.load();
          // Lowers first_failed to i unless it is lower already; a failed exchange loads the
          // current value into seen for the next try. Failures at 5 and 3 leave 3, whichever comes
          // first.
          while (i < seen && !first_failed.compare_exchange_weak(seen, i)) {
          }
        }
      }
    };
    uint64_t data = 0;
    for (const size_t i : members)
      data += members_[i].size;
    const size_t threads = static_cast<size_t>(std::clamp<uint64_t>(
        data / kBytesPerThread, 1, std::min<uint64_t>(workers_, members.size())));
    std::vector<std::thread> helpers;
    {
      // Signals are the first thread's to take.
      sigset_t signals;
      sigset_t old;
      sigemptyset(&signals);
      for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, signal);
      // New threads inherit the mask, so the signals are blocked while the helpers start, and the
      // first thread gets its old mask back afterwards.
      pthread_sigmask(SIG_BLOCK, &signals, &old);
      try {
        for (size_t i = 1; i < threads; ++i)
          helpers.emplace_back(work);
      } catch (const std::system_error&) {
        // No more threads: those there are do the work.
      }
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    work();
    for (std::thread& helper : helpers)
      helper.join();
    // A failure wins over a stop. It waits for the joins, after which no thread writes errors any
    // more.
    if (first_failed.load() != SIZE_MAX) std::rethrow_exception(errors[first_failed.load()]);
    return !stopped.load();
  }

  // Holds each device section to the limits above. The logic members are checked after its last
  // key, since capturefile and unitsize may come in either order; when one of these is repeated,
  // the last value counts.
  void CheckMetadata(const std::string& text) {
    for (const Section& section : ParseMetadata(text)) {
      if (section.name.compare(0, 7, "device ") != 0) continue;
      const std::string where = "metadata: [" + Shown(section.name) + "] ";
      std::string capture_file;
      bool have_capture_file = false;
      uint64_t unit_size = 0;
      for (const auto& [key, value] : section.keys) {
        uint64_t n = 0;
        const std::string assignment = where + Shown(key) + "=" + Shown(value);
        // Text that is no whole number is not held to this limit; a number too long for 64 bits
        // saturates and so still exceeds it.
        if (key == "total probes" && ParseWhole(value, &n) && n > kMostLogicChannels) {
          Refuse(assignment + ": more than the " + std::to_string(kMostLogicChannels) +
                 " logic channels that are read");
        }
        if (key == "total analog" && ParseWhole(value, &n) && n > kMostAnalogChannels) {
          Refuse(assignment + ": more than " + std::to_string(kMostAnalogChannels) +
                 " analog channels");
        }
        if (key == "unitsize") {
          // Unlike the counts above, text that is no number is refused here too, so that unit_size
          // stays 0 only when the key is absent.
          if (!ParseWhole(value, &n) || n == 0 || n > kMostUnitSize) {
            Refuse(assignment + ": a sample is 1 to " + std::to_string(kMostUnitSize) +
                   " bytes wide (" + std::to_string(kMostUnitSize) + " bytes hold the " +
                   std::to_string(kMostLogicChannels) + " logic channels that are read)");
          }
          unit_size = n;
        }
        if (key == "capturefile") {
          capture_file = value;
          have_capture_file = true;
        }
      }
      if (have_capture_file) CheckLogicMembers(where, capture_file, unit_size);
    }
  }

  // The logic data: one member named as the capture file, or its chunks "NAME-1", "NAME-2", ...,
  // which libsigrok reads in turn until one is missing.
  void CheckLogicMembers(const std::string& where, const std::string& capture_file,
                         uint64_t unit_size) {
    std::vector<std::pair<uint64_t, const Member*>> chunks;
    if (const auto single = by_name_.find(capture_file); single != by_name_.end()) {
      chunks.emplace_back(0, &members_[single->second]);
    } else {
      const std::string prefix = capture_file + "-";
      for (const Member& member : members_) {
        if (member.name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string number = member.name.substr(prefix.size());
        uint64_t k = 0;
        // ParseWhole would take "01" and "+1" as 1, so these are ruled out first; otherwise two
        // names could stand for the same chunk.
        if (number.empty() || number[0] == '0' || number[0] == '+' || !ParseWhole(number, &k))
          continue;
        chunks.emplace_back(k, &member);
      }
      std::sort(chunks.begin(), chunks.end());
      for (size_t i = 0; i < chunks.size(); ++i) {
        // The numbers must run from 1 without a gap: with chunks 1, 2 and 4, index 2 holds 4
        // rather than 3, so chunk 3 is reported missing. A reader that stops at the first missing
        // chunk would drop chunk 4 unnoticed.
        if (chunks[i].first != i + 1) {
          Refuse(Shown(prefix + std::to_string(i + 1)) + ": missing, while " +
                 Shown(chunks[i].second->name) + " follows (logic data lost)");
        }
      }
    }
    if (chunks.empty()) return;  // libsigrok says so
    // Also keeps the remainder below from dividing by zero.
    if (unit_size == 0) Refuse(where + "gives no unitsize for its logic data");
    for (const auto& [k, member] : chunks) {
      // Each chunk must hold whole samples by itself: with a unitsize of 2, chunks of 3 and 5
      // bytes are refused although they add up to 8.
      if (member->size % unit_size != 0) {
        Refuse(Shown(member->name) + ": " + std::to_string(member->size) +
               " bytes, no whole number of the " + std::to_string(unit_size) +
               "-byte samples that the metadata's unitsize gives");
      }
    }
  }

  const SessionArchiveCheck::ReadAt& read_;
  uint64_t size_;
  const SessionArchiveCheck::Stop& stop_;
  unsigned workers_;
  std::string cache_;
  uint64_t cached_at_ = 0;
  uint64_t count_ = 0;
  uint64_t directory_at_ = 0;
  uint64_t directory_size_ = 0;
  // In directory order. It does not grow after ReadDirectory, so the pointers that later checks
  // take into it stay valid.
  std::vector<Member> members_;
  std::unordered_map<std::string, size_t> by_name_;
};

}  // namespace

bool SessionArchiveCheck::Check(const ReadAt& read, uint64_t size, const Stop& stop,
                                unsigned workers) {
  return Archive(read, size, stop, workers).Run();
}

bool SessionArchiveCheck::CheckFile(const std::string& path, const Stop& stop) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw CaptureError(0, std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info = {};
  if (::fstat(fd, &info) != 0) throw CaptureError(0, std::strerror(errno));
  // pread() takes its own offset and leaves the file position alone, so that the threads can share
  // fd. The loop makes up for interrupted and partial reads; fewer bytes than asked come back only
  // at the end of the file, and the callers refuse when bytes they need are lacking.
  const ReadAt read = [fd](uint64_t offset, char* to, size_t size) {
    size_t got = 0;
    while (got < size) {
      const ssize_t n = ::pread(fd, to + got, size - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw CaptureError(0, std::strerror(errno));
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    return got;
  };
  // hardware_concurrency() may return 0 when the count is unknown, hence the floor of 1.
  return Check(read, static_cast<uint64_t>(info.st_size), stop,
               std::min(kWorkers, std::max(1u, std::thread::hardware_concurrency())));
}
