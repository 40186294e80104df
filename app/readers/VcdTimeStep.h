#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The finest time step of a dump: the greatest common divisor of the timestamps of its body,
// found at about the speed of a scan for '#' and '$', so that a reader can choose a rate on which
// every timestamp lands on a sample before it reads the first one.
//
// It counts exactly the timestamps the reader reads (VcdLexer's words): not the identifier code
// of a vector or real value ("b1010 #1"), nor words inside a section the body skips
// ($comment ... $end). A file is read in pieces on several threads; a piece may begin anywhere,
// inside a comment or just after a vector value, so each is read from every place the reading
// can stand in there, and the pieces are joined in order as one serial reading would go.
class VcdTimeStep {
 public:
  // Where the reading of the body stands before a word.
  enum Place {
    kValue,       // where a value, a timestamp or a keyword may stand
    kIdentifier,  // just after a vector, real or string value: the word is its identifier code
    kSkipped,     // inside a section skipped up to the word $end
    kPlaces,
  };

  // A piece of the body in memory. Its words are those that begin in data[0, owned); the bytes
  // after are there to finish the last of them, and when the piece does not end the dump they
  // must be at least kTail (a word cut by them is longer than any timestamp a reader accepts).
  struct Piece {
    bool at_word = true;  // data[0] may begin a word: a blank is before it, or the body begins
    size_t owned = 0;
    bool last = true;  // the data runs to the end of the dump
  };
  static constexpr size_t kTail = 256;

  // For each place the reading may stand in at the piece's start: the step of the timestamps it
  // reads in the piece (0 when none but 0) and the place it stands in after.
  struct Outcome {
    uint64_t step[kPlaces] = {};
    Place end[kPlaces] = {kValue, kIdentifier, kSkipped};
  };
  static Outcome ScanPiece(const char* data, size_t size, const Piece& piece);
  // Goes on over a piece's outcome from `place`, with the step so far.
  static void Follow(const Outcome& outcome, uint64_t& step, Place& place);

  // The step of the timestamps of a body held whole in data[0, size); 0 when there is no
  // timestamp but 0.
  static uint64_t Scan(const char* data, size_t size);

  // Scan() over the regular file at `path` from byte `offset` on: read a window at a time, by a
  // few threads on a long file. 0 when it cannot be read (the reader then chooses a rate
  // without it), or when `stop` (if given) says so between windows: Ctrl-C.
  static uint64_t ScanFile(const std::string& path, uint64_t offset, bool (*stop)() = nullptr);
};
