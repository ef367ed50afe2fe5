// The bytes of a packed file after its encoded stream: the 16-bit checksum
// of the input, low byte first, then PAD_BYTE filler up to a whole number of
// RECORD_SIZE-byte records, the unit the old systems store files in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/output_channel.hpp"

namespace korvelin {

constexpr std::size_t RECORD_SIZE = 128;
constexpr std::uint8_t PAD_BYTE = 0x1A;  // the old systems' end-of-text mark
static_assert(OutputChannel::RECORD_MASK + 1 == RECORD_SIZE);

// Precondition: the output's record counter was zeroed before the header.
void write_trailer(OutputChannel& out, std::uint16_t checksum);

}  // namespace korvelin
