#pragma once

#include <string>
#include <vector>

namespace host_detail {

// Hands an assertion message to the collector of the calling thread when one is set, else to the
// installed handler.
void DispatchAssert(const std::string& message);

// While alive, collects the assertion messages of the calling thread instead of handing them to
// the handler: how a host-side call returns what the analyzer reported during it. Scopes nest;
// the innermost collects.
class AssertCollector {
 public:
  AssertCollector();
  ~AssertCollector();

  // The messages so far, taken out.
  std::vector<std::string> Take();

  AssertCollector(const AssertCollector&) = delete;
  AssertCollector& operator=(const AssertCollector&) = delete;

 private:
  friend void DispatchAssert(const std::string& message);

  AssertCollector* outer_;
  std::vector<std::string> messages_;
};

}  // namespace host_detail
