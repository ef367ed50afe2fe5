/*
 * Ends a packed file with its checksum and filler, sized from the channel's running byte count.
 */
#include "container/trailer.hpp"

namespace korvelin::container {

void write_trailer(io::OutputChannel& out, std::uint16_t checksum, std::uint64_t header_at) {
  static_assert(CHECKSUM_BYTES == 2);
  out.write_byte(static_cast<std::uint8_t>(checksum & 0xFF));
  out.write_byte(static_cast<std::uint8_t>(checksum >> 8));
  // Taken after the checksum so its two bytes count: 300 bytes leave 44, needing 84 of filler.
  const std::uint64_t last_record = (out.written() - header_at) % RECORD_SIZE;
  for (std::uint64_t n = last_record == 0 ? 0 : RECORD_SIZE - last_record; n > 0; --n) out.write_byte(PAD_BYTE);
}

}  // namespace korvelin::container
