#pragma once

#include <string>

namespace host_detail {

// Hands an assertion message to the installed handler.
void DispatchAssert(const std::string& message);

}  // namespace host_detail
