#pragma once

#include <string>
#include <vector>

#include "host/AssertHandler.h"

namespace edgetally_test {

// Collects every assertion message the host receives while it lives, then restores the
// handler that was installed before.
class AssertRecorder {
 public:
  AssertRecorder();
  ~AssertRecorder();

  const std::vector<std::string>& Messages() const { return messages_; }

  AssertRecorder(const AssertRecorder&) = delete;
  AssertRecorder& operator=(const AssertRecorder&) = delete;

 private:
  std::vector<std::string> messages_;
  host::AssertHandler previous_;
};

}  // namespace edgetally_test
