/*
 * Defines the destructor out of line, giving the abstract class's vtable one home.
 */
#include "ByteInput.h"

ByteInput::~ByteInput() = default;
