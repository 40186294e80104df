/*
 * Installs a handler that appends to messages_ and, on destruction, puts the replaced one back.
 */
#include "AssertRecorder.h"

namespace edgetally_test {

AssertRecorder::AssertRecorder()
    : previous_(host::SetAssertHandler(
          [this](const std::string& message) { messages_.push_back(message); })) {}

AssertRecorder::~AssertRecorder() {
  host::SetAssertHandler(std::move(previous_));
}

}  // namespace edgetally_test
