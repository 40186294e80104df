#pragma once

namespace host_detail {

// The host library's one rule for texts handed over as C strings: a null pointer is the empty
// text, wherever an analyzer or a module may pass one (titles, tooltips, list entries, export
// texts, archive strings, a module's name).
inline const char* TextOrEmpty(const char* text) {
  return text != nullptr ? text : "";
}

}  // namespace host_detail
