#include "CaptureReader.h"

CaptureReader::~CaptureReader() = default;

// Readers of few channels deliver them all.
void CaptureReader::UseOnly(const std::vector<bool>&) {}

bool CaptureReader::Begun() const {
  return true;
}
