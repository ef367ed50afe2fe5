/*
 * Sends the header front to back through the channel, with no length fields: the zero terminator
 * alone ends the variable-length name and stamp.
 */
#include "container/header.hpp"

#include "container/format.hpp"

namespace korvelin::container {

namespace {

void write_all(io::OutputChannel& out, std::string_view bytes) {
  for (const char c : bytes) out.write_byte(static_cast<std::uint8_t>(c));
}

}  // namespace

void write_header(io::OutputChannel& out, std::string_view stored_name, std::string_view stamp_field) {
  for (const std::uint8_t b : SIGNATURE) out.write_byte(b);
  write_all(out, stored_name);
  write_all(out, stamp_field);
  out.write_byte(NAME_TERMINATOR);
  for (const std::uint8_t b : HEADER_FIXED) out.write_byte(b);
}

}  // namespace korvelin::container
