#pragma once

#include <cstdint>

// Level of a digital line.
enum BitState : int32_t { kBitLow = 0, kBitHigh = 1 };

// What kind of line a channel is.
enum ChannelDataType : uint32_t { kAnalogChannel = 0, kDigitalChannel = 1 };

// The radix the user chose for numbers. Analyzers pass it through to the host's formatting.
enum class DisplayBase : int32_t { Binary, Decimal, Hexadecimal, ASCII, AsciiHex };
