/*
 * Routes each assertion message to the calling thread's innermost collector or, without one, to a
 * process-wide handler, with stderr as the fallback. Collectors chain through outer_, so they must
 * end in reverse order of creation, on the thread that made them.
 */
#include "host/AssertHandler.h"

#include <cstdio>
#include <mutex>

#include "AssertDispatch.h"

namespace {

std::mutex& HandlerMutex() {
  static std::mutex mutex;
  return mutex;
}

host::AssertHandler& Handler() {
  static host::AssertHandler handler;
  return handler;
}

thread_local host_detail::AssertCollector* collector = nullptr;

}  // namespace

namespace host {

AssertHandler SetAssertHandler(AssertHandler handler) {
  std::lock_guard<std::mutex> lock(HandlerMutex());
  AssertHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

}  // namespace host

namespace host_detail {

void DispatchAssert(const std::string& message, int error) {
  if (collector != nullptr) {
    // Only a message that finds the list empty sets the error: errors 2 then 5 leave 2.
    if (collector->messages_.empty()) collector->first_error_ = error;
    collector->messages_.push_back(message);
    return;
  }
  // Copied under the lock but called outside it, so a handler may itself call SetAssertHandler
  // without deadlock.
  host::AssertHandler handler;
  {
    std::lock_guard<std::mutex> lock(HandlerMutex());
    handler = Handler();
  }
  if (handler) {
    handler(message);
  } else {
    std::fprintf(stderr, "Assertion: %s\n", message.c_str());
  }
}

AssertCollector::AssertCollector() : outer_(collector) {
  collector = this;
}

AssertCollector::~AssertCollector() {
  collector = outer_;
}

std::vector<std::string> AssertCollector::Take() {
  std::vector<std::string> taken;
  taken.swap(messages_);
  return taken;
}

}  // namespace host_detail
