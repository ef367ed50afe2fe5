/*
 * Builds the stamp and writes the parts of the packed file on either side of the encoded stream.
 * Both writers depend on the channel's record counter having counted from the file's first byte,
 * since the trailer pads by it.
 */
#include "container/layout.hpp"

namespace korvelin {

std::string build_stamp(std::span<const std::string_view> arguments) {
  std::string joined;
  // The size test leaves room for the blank, so the limit minus the size never wraps below zero.
  for (std::size_t a = 0; a < arguments.size() && joined.size() < STAMP_TEXT_LIMIT; ++a) {
    if (a > 0) joined += ' ';
    joined += arguments[a].substr(0, STAMP_TEXT_LIMIT - joined.size());
  }
  const std::size_t open = joined.find('[');
  if (open == std::string::npos) return {};
  const std::size_t close = joined.find(']', open);
  std::string stamp = joined.substr(open, close == std::string::npos ? std::string::npos : close - open);
  stamp += ']';
  return stamp;
}

namespace {

void write_all(OutputChannel& out, std::string_view bytes) {
  for (const char c : bytes) out.write_byte(static_cast<std::uint8_t>(c));
}

}  // namespace

void write_header(OutputChannel& out, std::string_view stored_name, std::span<const std::string_view> arguments) {
  for (const std::uint8_t b : SIGNATURE) out.write_byte(b);
  write_all(out, stored_name);
  write_all(out, build_stamp(arguments));
  for (const std::uint8_t b : HEADER_TAIL) out.write_byte(b);
}

// A checksum of 0x1234 goes out as 34 12. No filler follows when that already completes a record.
void write_trailer(OutputChannel& out, std::uint16_t checksum) {
  out.write_byte(static_cast<std::uint8_t>(checksum & 0xFF));
  out.write_byte(static_cast<std::uint8_t>(checksum >> 8));
  while (out.record_counter() != 0) out.write_byte(PAD_BYTE);
}

}  // namespace korvelin
