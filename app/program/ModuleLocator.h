#pragma once

#include <string>
#include <vector>

// Finds the analyzer module that analyzer-host loads when no --module is given: the Edgetally
// module beside the executable (the build folder's bin/), or in ../lib beside it (an installed
// layout).
class ModuleLocator {
 public:
  // The places looked at, in order.
  static std::vector<std::string> Candidates();
  // The first candidate that exists; throws AppError (failure) naming the places otherwise.
  static std::string DefaultModule();
};
