// The bytes of a packed file before its encoded stream.
//
//   76 FD | stored name (4..12) | [stamp] (0 or 2..81) | 00 20 20 00 05
//
// Every byte goes through OutputChannel::write_byte so the record counter
// sees the whole file; the caller zeroes the counter before the header.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "io/output_channel.hpp"

namespace korvelin {

// What follows the name and stamp; the reader expects exactly these.
constexpr std::array<std::uint8_t, 5> HEADER_TAIL = {0x00, 0x20, 0x20, 0x00, 0x05};

// Signature, stored name, stamp (from the arguments after the input path)
// and the fixed tail. Allocates nothing.
void write_header(OutputChannel& out, std::string_view stored_name, std::span<const std::string_view> arguments);

}  // namespace korvelin
