#pragma once

#include <string>
#include <vector>

namespace host_detail {

// Hands an assertion message to the collector of the calling thread when one is set, else to the
// installed handler. `error` is errno as the analyzer left it when it reported.
void DispatchAssert(const std::string& message, int error = 0);

// While alive, collects the assertion messages of the calling thread instead of handing them to
// the handler: how a host-side call returns what the analyzer reported during it. Scopes nest;
// the innermost collects.
class AssertCollector {
 public:
  AssertCollector();
  ~AssertCollector();

  // The messages so far, taken out.
  std::vector<std::string> Take();
  // errno as it stood when the first message came (0: none, or no error was set).
  int FirstError() const { return first_error_; }

  AssertCollector(const AssertCollector&) = delete;
  AssertCollector& operator=(const AssertCollector&) = delete;

 private:
  friend void DispatchAssert(const std::string& message, int error);

  AssertCollector* outer_;
  std::vector<std::string> messages_;
  int first_error_ = 0;
};

}  // namespace host_detail
