#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Checks a sigrok session file (a zip archive) whole before libsigrok reads it. libsigrok's
// session reader takes the archive on trust: a damaged deflate stream drops its chunk and moves
// the later data up in time, a missing logic member ends the capture there, a wrong size or CRC
// passes unseen, an absurd unit size gives no samples, and a huge channel count keeps it busy for
// many minutes. Each of these would be a count that is wrong in silence, so each is refused here.
//
// What is checked: every member's local header against the central directory, its data inflated
// (or read, if stored) as a stream with its CRC-32 and both sizes compared, no two members sharing
// a name or their bytes; in the metadata of each device, the channel counts and the unit size
// within what analyzer-host reads (64 logic channels, 1 to 8 bytes a sample), the logic members
// numbered without gaps and each a whole number of samples. What only libsigrok can judge (a
// version it does not know, metadata it cannot parse, no logic member at all) is left to it.
class SessionArchiveCheck {
 public:
  // Reads up to `size` bytes at `offset` into `to`; returns how many it read, fewer only at the
  // end of the archive. May throw; the check lets it through. With workers above 1, it and
  // `Stop` are called from several threads at once.
  using ReadAt = std::function<size_t(uint64_t offset, char* to, size_t size)>;
  // Asked between blocks of data; true ends the check early.
  using Stop = std::function<bool()>;

  // The archive of `size` bytes that `read` reads, its members' data on up to `workers` threads
  // (started with SIGINT, SIGTERM and SIGHUP blocked, and joined before it returns). Throws
  // CaptureError (line 0) whose message names the member ("logic-1-3: ...") or, for the archive
  // as a whole, says what is wrong with it: of several damaged members, the first in the
  // directory. Returns false when `stop` ended the check, true when the archive passed.
  static bool Check(const ReadAt& read, uint64_t size, const Stop& stop, unsigned workers = 1);

  // The file at `path`, as above, on up to four threads; a file that cannot be read throws
  // CaptureError too.
  static bool CheckFile(const std::string& path, const Stop& stop);
};
