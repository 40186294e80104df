/*
 * Scans the embedded table from its first entry for an exact path match and returns a pointer into
 * it.
 */
#include "ViewerAssets.h"

// Written by cmake/EmbedFiles.cmake.
extern const ViewerAsset kViewerAssets[];
extern const size_t kViewerAssetCount;

const ViewerAsset* ViewerAssets::Find(const std::string& path) {
  for (size_t i = 0; i < kViewerAssetCount; ++i)
    if (path == kViewerAssets[i].path) return &kViewerAssets[i];
  return nullptr;
}
