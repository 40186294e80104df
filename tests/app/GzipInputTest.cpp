#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "AppError.h"
#include "GzipInput.h"

namespace {

// gzip bytes of `text`, as one member.
std::string Gzip(const std::string& text) {
  z_stream z = {};
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Hands out its bytes `step` at a time, with a "nothing yet" (-1) before every piece.
class SlowSource : public ByteInput {
 public:
  SlowSource(std::string bytes, size_t step) : bytes_(std::move(bytes)), step_(step) {}
  long Read(char* buffer, size_t size, int) override {
    waited_ = !waited_;
    if (waited_) return -1;
    const size_t n = std::min({size, step_, bytes_.size() - at_});
    bytes_.copy(buffer, n, at_);
    at_ += n;
    return static_cast<long>(n);
  }

 private:
  std::string bytes_;
  size_t step_;
  size_t at_ = 0;
  bool waited_ = false;
};

// Everything the input gives until its end; the error's text when it throws.
std::string Drain(ByteInput& input, std::string& error) {
  std::string out;
  char buffer[7];  // small, so that output is handed out in pieces too
  try {
    for (int calls = 0; calls < 1000000; ++calls) {
      const long n = input.Read(buffer, sizeof buffer, 0);
      if (n == 0) return out;
      if (n > 0) out.append(buffer, static_cast<size_t>(n));
    }
    error = "no end";
  } catch (const AppError& e) {
    error = e.what();
  }
  return out;
}

TEST(GzipInput, InflatesWhateverTheSplitAndReportsDamage) {
  const std::string text = "$timescale 1 ns $end\n" + std::string(3000, 'x') + "\n#1\n";
  const std::string packed = Gzip(text);
  std::string damaged = packed;
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;  // the inflated bytes, when there is no error
    std::string error;
  };
  const std::vector<Case> cases = {
      {"one member", packed, text, ""},
      {"two members", Gzip(text.substr(0, 100)) + Gzip(text.substr(100)), text, ""},
      {"an empty member between", Gzip("ab") + Gzip("") + Gzip("cd"), "abcd", ""},
      {"nothing but an empty member", Gzip(""), "", ""},
      {"truncated", packed.substr(0, packed.size() - 5), "",
       "c.gz: the compressed data ends early (a truncated .gz file?)"},
      {"cut inside the header", packed.substr(0, 5), "",
       "c.gz: the compressed data ends early (a truncated .gz file?)"},
      {"garbage after the member", packed + "garbage", "",
       "c.gz: data after the end of the compressed stream that is not gzip"},
      {"damaged", damaged, "", "c.gz: damaged gzip data ("},
  };
  for (const Case& c : cases) {
    for (size_t step : {size_t{1}, size_t{3}, size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(step));
      // The first two bytes were read to tell the content and come as the head.
      SlowSource source(c.bytes.substr(std::min<size_t>(2, c.bytes.size())), step);
      GzipInput input(source, "c.gz", c.bytes.substr(0, 2));
      std::string error;
      const std::string out = Drain(input, error);
      if (c.error.empty()) {
        EXPECT_EQ(error, "");
        EXPECT_EQ(out, c.expected);
      } else {
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
      }
    }
  }
}

}  // namespace
