// A reference model of the packer, for tests only.
//
// What it is: the whole packer (header, stamp, encoded stream, checksum and
// record filler) written as a plain transcription of the format's rules, step
// by step, with nothing clever in it. The match finder compares strings byte
// by byte and descends its tree from the head on every insertion; the coder
// scans its sorted list one position at a time and rebuilds by shifting
// entries; the bit writer takes one bit at a time into a 16-bit buffer behind
// a marker bit. It shares no code and no constant with the product, so that
// when the two agree byte for byte, the product's faster paths are taken to
// be right; the differential tests and the differential fuzzer rest on that.
// It is built as a target of its own that sees neither src/ nor the public
// headers and links nothing, and the build checks that it includes only
// standard headers: what it knows of the format, it knows from
// docs/format.md, which holds every rule it follows.
//
// Keep it literal. Every speed-up made here would be the same speed-up that
// the model exists to check, and a fault in it would hide the same fault in
// the product. If a rule is unclear, make the document say it, write the
// plainest reading of it here, and pin that reading with a stream worked by
// hand in worked_streams.hpp.
//
// When it is the wrong tool: it is slow (in a Release build some 200 ns a
// byte on noise and 600 ns on mixtures of blank and zero runs, where the
// trees grow deep and comparisons run long: up to 35 times the packer), keeps
// everything in memory and trusts its caller to pass only inputs the packer
// accepts. Never use it in the product, and do not grow it into a second
// packer: it has no I/O, no name derivation (the caller passes the stored
// name) and no error paths.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvelin::reference {

// One coded step: the symbol, and for a length symbol (257 to 314) the
// match_distance that follows it; -1 for literals and the end symbol.
struct Step {
  uint16_t symbol = 0;
  int32_t distance = -1;
  bool operator==(const Step&) const = default;
};

struct Encoded {
  std::vector<uint8_t> stream;   // the bytes between the header and the checksum
  std::vector<Step> steps;       // every coded symbol, the end symbol last
  uint16_t checksum = 0;         // 16-bit sum of the input bytes
  std::size_t longest_code = 0;  // bits in the longest symbol code sent
};

// The encoded stream for `input` (which may be empty here; the packer itself
// refuses an empty input before it gets this far).
Encoded encode(std::span<const uint8_t> input);

// The stream that codes every byte of `literals` as a literal symbol, then the
// end symbol: what the coder alone makes of symbol counts that no real input
// reaches easily, such as counts that grow like a Fibonacci series.
Encoded code_literals(std::span<const uint8_t> literals);

// The header: signature, stored name, stamp field, terminator, fixed bytes.
std::vector<uint8_t> header(std::string_view stored_name, std::span<const std::string_view> stamp_arguments = {});

// The whole packed file. Only for an input the packer accepts: non-empty, and
// not 0x76 followed by 0xFD, 0xFE or 0xFF; throws std::invalid_argument otherwise.
std::vector<uint8_t> pack_file(std::span<const uint8_t> input, std::string_view stored_name,
                               std::span<const std::string_view> stamp_arguments = {});

// The code of `symbol` in the coder's starting tree, as '0'/'1', root end first.
std::string starting_code(uint16_t symbol);

struct PositionCodeEntry {
  uint8_t length = 0;     // 3 to 8
  uint8_t code_byte = 0;  // the code left-aligned in a byte
};

// The fixed code of a distance's six high bits, indexed by match_distance >> 5.
std::array<PositionCodeEntry, 64> position_code_table();

}  // namespace korvelin::reference
