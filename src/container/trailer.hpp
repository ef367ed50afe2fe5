// The bytes of a packed file after its encoded stream: the 16-bit checksum
// of the input, low byte first, then PAD_BYTE filler up to a whole number of
// RECORD_SIZE-byte records (container/format.hpp), counted from where the
// file's header began in the output.
#pragma once

#include <cstdint>

#include "container/format.hpp"
#include "io/output_channel.hpp"

namespace korvelin::container {

// `header_at` is out.written() as it was just before the header.
void write_trailer(io::OutputChannel& out, std::uint16_t checksum, std::uint64_t header_at);

}  // namespace korvelin::container
