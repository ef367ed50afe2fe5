// The two bytes a packed file starts with, and the second bytes by which
// this packer and its relatives mark files they already made.
//
// An input that starts 0x76 followed by one of those is refused: packing it
// again would only hide the packed file inside another one.
#pragma once

#include <array>
#include <cstdint>

namespace korvelin {

constexpr std::array<std::uint8_t, 2> SIGNATURE = {0x76, 0xFD};

// The byte after a leading 0x76 in a file that is already packed (0xFD),
// or made by one of the two related packers (0xFE, 0xFF).
constexpr bool is_packed_second_byte(int second) { return second == 0xFD || second == 0xFE || second == 0xFF; }

constexpr bool is_packed_start(int first, int second) { return first == SIGNATURE[0] && is_packed_second_byte(second); }

}  // namespace korvelin
