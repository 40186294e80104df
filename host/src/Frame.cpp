/*
 * Starts a frame with its samples, values, type and flags at zero.
 */
#include "Frame.h"

Frame::Frame()
    : start_sample(0),
      end_sample(0),
      value(0),
      second_value(0),
      type(0),
      flags(0),
      reserved{0, 0, 0, 0, 0, 0} {}

Frame::~Frame() = default;
