#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Text from outside the program (a capture's names, a module's messages) as a message shows it:
// unprintable bytes escaped, so that no control byte reaches a terminal, and cut short, so that
// no line runs to megabytes.
class ShownText {
 public:
  // Printable ASCII as it is, any other byte as \xHH; at most `limit` characters of that (an
  // escape is never split), then "..." instead of the rest. The bound holds for what is shown,
  // so that a name of unprintable bytes is no longer in a message than a plain one.
  static std::string Plain(std::string_view text, size_t limit = 80);

  // "a, b, c": each name Plain; past `most` names, ", and N more".
  static std::string List(const std::vector<std::string>& names, size_t most);
};
