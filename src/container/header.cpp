/*
 * Emits everything that precedes the encoded stream, byte by byte in the order the reader expects.
 * The stamp is the one optional part.
 */
#include "container/header.hpp"

#include "container/format.hpp"
#include "container/stamp.hpp"

namespace korvelin::container {

namespace {

void write_all(OutputChannel& out, std::string_view bytes) {
  for (const char c : bytes) out.write_byte(static_cast<std::uint8_t>(c));
}

}  // namespace

void write_header(OutputChannel& out, std::string_view stored_name, std::span<const std::string_view> arguments) {
  for (const std::uint8_t b : SIGNATURE) out.write_byte(b);
  write_all(out, stored_name);
  // Held here because the stamp's characters are built in it and must last until they are written.
  StampBuffer buffer;
  write_all(out, build_stamp(arguments, buffer));
  out.write_byte(NAME_TERMINATOR);
  for (const std::uint8_t b : HEADER_FIXED) out.write_byte(b);
}

}  // namespace korvelin::container
