#pragma once

#include <cstddef>
#include <string>

// A file of the viewer's page, built into the program (cmake/EmbedFiles.cmake writes them from
// app/viewer/assets/ at build time), so that the page needs nothing from anywhere else.
struct ViewerAsset {
  const char* path;  // "/" for index.html, "/NAME" for the others
  const char* content_type;
  const unsigned char* data;
  size_t size;
};

class ViewerAssets {
 public:
  // The asset served at `path`, or null.
  static const ViewerAsset* Find(const std::string& path);
};
