#pragma once

#include <string>

#include "Channel.h"

// One of the capture's channels, as the page's chooser lists it. Only a kept channel can be drawn:
// the reader leaves out the others' transitions once the run starts.
struct ViewerChannel {
  Channel channel;
  std::string name;
  std::string path;  // the dotted scope path when it says more than the name; else empty
  bool kept = false;
};
