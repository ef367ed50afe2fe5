// The bytes of a packed file around its encoded stream.
//
//   76 FD | stored name (4..12) | [stamp] (0 or 2..81) | 00 20 20 00 05
//   | encoded stream | checksum, low byte first | 1A filler to a multiple of 128
//
// Every byte goes through OutputChannel::write_byte so the record counter
// sees the whole file; the caller zeroes the counter before the header.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "container/output_channel.hpp"

namespace korvelin {

constexpr std::array<std::uint8_t, 2> SIGNATURE = {0x76, 0xFD};
// What follows the name and stamp; the reader expects exactly these.
constexpr std::array<std::uint8_t, 5> HEADER_TAIL = {0x00, 0x20, 0x20, 0x00, 0x05};
constexpr std::size_t RECORD_SIZE = 128;
constexpr std::uint8_t PAD_BYTE = 0x1A;
constexpr std::size_t STAMP_TEXT_LIMIT = 80;
// Arguments past this many never reach the joined text: each one after the
// first adds at least its separating blank to the 80 characters that count.
constexpr std::size_t STAMP_ARGUMENT_LIMIT = STAMP_TEXT_LIMIT + 1;
static_assert(OutputChannel::RECORD_MASK + 1 == RECORD_SIZE);

// Room for the joined text and the ']' that may have to close it.
using StampBuffer = std::array<char, STAMP_TEXT_LIMIT + 1>;

// The stamp field for the arguments after the input path: the first '[' of
// the joined text (at most 80 characters) up to its first ']' or the end,
// closed by ']'; empty when the joined text holds no '['. Built in `buffer`,
// without allocating, since the header is written after the output exists.
std::string_view build_stamp(std::span<const std::string_view> arguments, StampBuffer& buffer);
std::string build_stamp(std::span<const std::string_view> arguments);

void write_header(OutputChannel& out, std::string_view stored_name, std::span<const std::string_view> arguments);
void write_trailer(OutputChannel& out, std::uint16_t checksum);

}  // namespace korvelin
