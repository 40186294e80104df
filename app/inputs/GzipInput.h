#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ByteInput.h"

// The bytes of a gzip-compressed stream (one member or several, as `gzip` and `cat a.gz b.gz`
// write them), inflated through zlib as the compressed bytes arrive.
class GzipInput : public ByteInput {
 public:
  // `head`: bytes already read from the start of `source`, which come first. `name` is for
  // messages. The source must outlive this input.
  GzipInput(ByteInput& source, std::string name, std::string head);
  ~GzipInput() override;

  // Throws AppError (failure) for damaged data, for data after the last member that is not
  // another member, and for a stream that ends inside a member.
  long Read(char* buffer, size_t size, int timeout_ms) override;

  GzipInput(const GzipInput&) = delete;
  GzipInput& operator=(const GzipInput&) = delete;

 private:
  struct Stream;  // zlib's state, kept out of this header

  ByteInput& source_;
  std::string name_;
  std::unique_ptr<Stream> stream_;
  std::vector<char> input_;  // compressed bytes read, from input_used_ on not yet inflated
  bool source_ended_ = false;
  bool between_members_ = false;  // the last member ended; only another may follow
  bool ended_ = false;
  int members_ = 0;  // members inflated to their end
};
