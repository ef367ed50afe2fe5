// The position code: a fixed canonical prefix code for the six high bits of
// a match distance, followed by its five low bits as they are.
//
// Near matches are the common ones, so the high bits get 3 bits for h = 0 up
// to 8 bits for h >= 48; a distance costs 8 to 13 bits in all. The table is
// built at compile time from the number of codes of each length, and the
// codes are canonical: each is the previous one plus one, shifted left by
// the growth in length.
#pragma once

#include <array>
#include <cstdint>

#include "lzh/bit_writer.hpp"
#include "lzh/format.hpp"

namespace korvelin::lzh {

struct PositionCode {
  static constexpr unsigned HIGH_VALUES = DISTANCE_HIGH_VALUES;
  // How many high values get a code of 3, 4, ... 8 bits, in order of h.
  static constexpr std::array<unsigned, 6> CODES_OF_LENGTH = {1, 3, 8, 12, 24, 16};
  static constexpr unsigned SHORTEST = 3;

  std::array<std::uint8_t, HIGH_VALUES> length{};
  std::array<std::uint8_t, HIGH_VALUES> code_byte{};  // left-aligned: first bit in bit 7
};

constexpr PositionCode build_position_code() {
  PositionCode table;
  unsigned h = 0;
  unsigned code = 0;
  unsigned previous_length = PositionCode::SHORTEST;
  for (unsigned n = 0; n < PositionCode::CODES_OF_LENGTH.size(); ++n) {
    const unsigned len = PositionCode::SHORTEST + n;
    for (unsigned c = 0; c < PositionCode::CODES_OF_LENGTH[n]; ++c, ++h) {
      if (h > 0) code = (code + 1) << (len - previous_length);
      previous_length = len;
      table.length[h] = static_cast<std::uint8_t>(len);
      table.code_byte[h] = static_cast<std::uint8_t>(code << (8 - len));
    }
  }
  return table;
}

inline constexpr PositionCode POSITION_CODE = build_position_code();

static_assert([] {
  unsigned total = 0;
  for (const unsigned n : PositionCode::CODES_OF_LENGTH) total += n;
  return total == PositionCode::HIGH_VALUES;
}());
static_assert(POSITION_CODE.code_byte[0] == 0x00 && POSITION_CODE.length[0] == 3);
static_assert(POSITION_CODE.code_byte[11] == 0x88 && POSITION_CODE.code_byte[12] == 0x90);
static_assert(POSITION_CODE.code_byte[63] == 0xFF && POSITION_CODE.length[63] == LONGEST_POSITION_CODE);
static_assert(PositionCode::SHORTEST + PositionCode::CODES_OF_LENGTH.size() - 1 == LONGEST_POSITION_CODE);

// Writes match distance d (0 to 2047): its high bits in the position code,
// then its low bits, each most significant first.
inline void encode_distance(BitWriter& bits, unsigned d) {
  const unsigned h = d >> DISTANCE_LOW_BITS;
  bits.put_bits(POSITION_CODE.length[h], static_cast<std::uint16_t>(POSITION_CODE.code_byte[h] << 8));
  bits.put_bits(DISTANCE_LOW_BITS, static_cast<std::uint16_t>((d & DISTANCE_LOW_MASK) << (16 - DISTANCE_LOW_BITS)));
}

}  // namespace korvelin::lzh
