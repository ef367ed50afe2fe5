#include "container/trailer.hpp"

namespace korvelin::container {

void write_trailer(io::OutputChannel& out, std::uint16_t checksum) {
  static_assert(CHECKSUM_BYTES == 2);
  out.write_byte(static_cast<std::uint8_t>(checksum & 0xFF));
  out.write_byte(static_cast<std::uint8_t>(checksum >> 8));
  while (out.record_counter() != 0) out.write_byte(PAD_BYTE);
}

}  // namespace korvelin::container
