/*
 * Anchors the virtual destructor, so readers can be deleted through this base.
 */
#include "CaptureReader.h"

CaptureReader::~CaptureReader() = default;
