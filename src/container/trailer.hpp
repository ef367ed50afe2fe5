// The bytes of a packed file after its encoded stream: the 16-bit checksum
// of the input, low byte first, then PAD_BYTE filler up to a whole number of
// RECORD_SIZE-byte records (container/format.hpp).
#pragma once

#include <cstdint>

#include "container/format.hpp"
#include "io/output_channel.hpp"

namespace korvelin::container {

static_assert(io::OutputChannel::RECORD_MASK + 1 == RECORD_SIZE);

// Precondition: the output's record counter was zeroed before the header.
void write_trailer(io::OutputChannel& out, std::uint16_t checksum);

}  // namespace korvelin::container
