/*
 * Plays a parallel reading of a dump through one VcdReader in a fixed order on the calling thread.
 * The reader is fed small pieces until it has begun, and what follows is divided by Cut(). Chunks
 * after the first are read by separate readers made from a template of the main one, then handed
 * to it in file order together with their bytes.
 */
#include "ApartReading.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "VcdBodyCut.h"
#include "VcdReader.h"

namespace edgetally_test {

namespace {

// The first timestamp line at or after `from`, or the end, with its time.
size_t NextLine(const char* data, size_t size, size_t from, uint64_t& time) {
  size_t at = size;
  if (from >= size || !VcdBodyCut::Find(data, size, std::max<size_t>(from, 1), true, at, time))
    return size;
  return at;
}

// Where a chunk begins from `from` on, as ParallelVcdFile cuts.
size_t Cut(const VcdReader& reader, const char* data, size_t size, size_t from, uint64_t& time) {
  return static_cast<size_t>(VcdBodyCut::Cut(
      from, size,
      [data, size](uint64_t at, uint64_t& line_time) {
        return NextLine(data, size, static_cast<size_t>(at), line_time);
      },
      [&reader](uint64_t line_time, uint64_t& sample) {
        return reader.SampleOf(line_time, sample);
      },
      time));
}

}  // namespace

void ApartReading::Read(VcdReader& reader, const char* data, size_t size, size_t chunk_size,
                        size_t lead) {
  size_t at = 0;
  while (at < size && !reader.Begun()) {
    // Both `lead` and `chunk_size` must be above 0, or the loops here would not advance.
    const size_t length = std::min(lead, size - at);
    reader.Feed(data + at, length);
    at += length;
  }
  std::shared_ptr<const VcdReader> chunk_template;
  std::unique_ptr<VcdReader> spent;
  const size_t offset = at;
  for (size_t i = 0; offset + i * chunk_size < size || (i == 0 && offset < size); ++i) {
    uint64_t time = 0;
    uint64_t next_time = 0;
    const size_t from = offset + i * chunk_size;
    // The end below is searched from the same position as the next chunk's beginning, so
    // neighbours meet there. With offset 64 and chunk_size 100, chunk 1 is cut from 164 and from
    // 264; if both searches land on the same line, it is empty and skipped.
    const size_t begin = i == 0 ? offset : Cut(reader, data, size, from, time);
    const size_t end =
        from + chunk_size >= size ? size : Cut(reader, data, size, from + chunk_size, next_time);
    std::unique_ptr<char[]> bytes;
    std::unique_ptr<VcdReader> reading;
    if (end > begin) {
      bytes.reset(new char[end - begin]);
      std::memcpy(bytes.get(), data + begin, end - begin);
      if (i != 0) {
        // A template stays in use until the reader no longer counts it as current, for example
        // after what it learned from a chunk it took.
        if (!chunk_template || !reader.Current(*chunk_template))
          chunk_template = reader.ChunkTemplate();
        // Each chunk reuses the reading of the one before, as the file's workers reuse theirs.
        reading = VcdReader::ReadChunk(*chunk_template, bytes.get(), end - begin, end == size,
                                       next_time, std::move(spent));
        ++chunks;
      }
    }
    // Told after this chunk was read apart but before it is taken, so its reading was made without
    // knowing the channels in use.
    if (!use.empty() && i == use_at) {
      reader.UseOnly(use);
      use_offset = begin;
    }
    if (end > begin && reader.TakeChunk(reading.get(), bytes.get(), end - begin)) ++taken;
    if (reading) spent = std::move(reading);
  }
  reader.Finish();
}

}  // namespace edgetally_test
