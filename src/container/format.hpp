// The constants of the container around the encoded stream, each with the
// reason it has its value. Like those of the stream (lzh/format.hpp), every
// one is fixed by the packed files the old unpackers read.
//
//   76 FD | stored name (4..12) | [stamp] (0 or 2..81) | 00 20 20 00 05
//   | encoded stream | checksum, low byte first | 1A ... up to 128k bytes
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "korvelin/names.hpp"

namespace korvelin::container {

// --- The signature ----------------------------------------------------------

// The two bytes a packed file starts with.
inline constexpr std::array<std::uint8_t, 2> SIGNATURE = {0x76, 0xFD};

// The byte after a leading 0x76 in a file that is packed already (0xFD), or
// made by one of the two related packers (0xFE, 0xFF). An input that starts
// so is refused: packing it again would only hide it inside another file.
constexpr bool is_packed_start(int first, int second) {
  return first == SIGNATURE[0] && (second == 0xFD || second == 0xFE || second == 0xFF);
}

// --- The stored name ---------------------------------------------------------

// NAME.EXT: up to 8 name characters, the dot, and an extension padded with
// blanks to exactly 3, as the old systems' directories hold it.
inline constexpr std::size_t NAME_LIMIT = 8;
inline constexpr std::size_t EXT_LENGTH = 3;
inline constexpr char NAME_DOT = '.';
inline constexpr char EXT_FILL = ' ';
inline constexpr std::size_t SHORTEST_NAME = 1 + EXT_LENGTH;             // ".EXT"
inline constexpr std::size_t LONGEST_NAME = NAME_LIMIT + SHORTEST_NAME;  // 12

// --- The stamp ----------------------------------------------------------------

// The stamp comes from the first STAMP_TEXT_LIMIT characters of the
// arguments joined with blanks (korvelin/names.hpp, where hosts join them);
// the field is that text's bracketed part, its ']' added when the cut
// removed it, so it can be one byte longer.
using korvelin::STAMP_TEXT_LIMIT;
inline constexpr char STAMP_OPEN = '[';
inline constexpr char STAMP_CLOSE = ']';
inline constexpr std::size_t LONGEST_STAMP_FIELD = STAMP_TEXT_LIMIT + 1;  // 81

// --- The header's end -----------------------------------------------------------

// After the name and stamp: the terminator of that text, then four bytes the
// reader expects exactly (two blanks, a zero and the format's 5).
inline constexpr std::uint8_t NAME_TERMINATOR = 0x00;
inline constexpr std::array<std::uint8_t, 4> HEADER_FIXED = {0x20, 0x20, 0x00, 0x05};

inline constexpr std::size_t LONGEST_HEADER =
    SIGNATURE.size() + LONGEST_NAME + LONGEST_STAMP_FIELD + 1 + HEADER_FIXED.size();  // 100

// --- The trailer -----------------------------------------------------------------

// The 16-bit sum of the input bytes, low byte first.
inline constexpr std::size_t CHECKSUM_BYTES = 2;
// Files are whole records of 128 bytes, the unit the old systems store
// files in, and the rest of the last one holds the end-of-text mark.
inline constexpr std::size_t RECORD_SIZE = 128;
inline constexpr std::uint8_t PAD_BYTE = 0x1A;

static_assert(LONGEST_NAME == 12 && LONGEST_HEADER == 100);

}  // namespace korvelin::container
