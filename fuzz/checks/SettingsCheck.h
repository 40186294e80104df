#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace edgetally_fuzz {

// Loads the built Edgetally module by path through host::AnalyzerModule; once, before the
// first check. Throws host::ModuleError.
void LoadModule(const std::string& path);

// Creates an analyzer through the module, brings its settings into one of a few states chosen
// by `seed` (fresh, loaded, applied from the dialog, widgets changed but not applied), then
// hands each of `texts` in turn to LoadSettingsString.
//
// Returns "" when after each load the settings are either exactly as before (the saved string,
// the five widgets' values and the channel list unchanged, with one "doesn't belong to us" or
// "damaged" assertion) or exactly what the string says, read independently of the module (tag
// "OrvaneEdgetallyAnalyzer", two channels, count edge 0 or 1, reset level 0 or 1, prescaler 1
// to 2147483647; then no assertion, the widgets show the values, both channels are listed in
// use and the saved string is the canonical one for those values, which loads back the same);
// otherwise says what went wrong.
std::string CheckLoadSettings(const std::vector<std::string>& texts, uint64_t seed);

}  // namespace edgetally_fuzz
