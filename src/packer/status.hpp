// Status: what a packing came to, as the library's core reports it.
//
// The core never throws: every failure, from a refused input to a sink that
// gives up half-way, comes back as one of these. The numbers are those of
// korvelin_status in the C interface, which passes them on unchanged; the
// C++ interface turns the failures into korvelin::Error.
#pragma once

#include <cstdint>

namespace korvelin::packer {

enum class Status : std::uint8_t {
  Ok = 0,
  EmptyInput = 1,      // no byte, or the first read failed
  AlreadyPacked = 2,   // 0x76 then 0xFD, 0xFE or 0xFF
  ExtensionYYY = 3,    // no output name can be derived
  InputStream = 4,     // a read failed after the first byte
  OutputStream = 5,    // a write failed while packing
  OutputClose = 6,     // the last write, or the sink's close, failed
  OutputTooSmall = 7,  // the packed file does not fit the caller's buffer
  BadArgument = 8,     // a missing value, or a stored name no path gives
  NoMemory = 9,        // the packer's memory could not be had
};

// The text for `status`: for those that end a run of the command with a
// message, that message exactly (ExtensionYYY's carries blank lines of its
// own); for the others, a plain description. Never null.
const char* status_message(Status status);

}  // namespace korvelin::packer
