// The encoder on its own, fed in pieces as the packer feeds it: one encoded
// stream (no header, no trailer) for tests that look at the stream itself.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "io/input_channel.hpp"
#include "lzh/encoder.hpp"
#include "lzh/format.hpp"
#include "support/output_rig.hpp"

namespace korvelin::test {

// Pieces of `piece` bytes (1 to 16 KiB, so that a stretch's output always
// fits the channel) must give the same stream however the input is cut.
inline std::vector<std::uint8_t> encode_stream(std::span<const std::uint8_t> input, std::size_t piece = 16384) {
  const auto in = std::make_unique<io::InputChannel>();
  OutputRig rig;
  const auto encoder = std::make_unique<lzh::Encoder>(*in, rig.channel());
  encoder->reset();
  std::size_t offset = 0;
  for (;;) {
    offset += in->take(input.subspan(offset, std::min(piece, input.size() - offset)));
    if (offset == input.size() && in->is_open()) in->end(io::Ending::Ended);
    const bool done = encoder->encode_some(lzh::input_step_limit(*in));
    rig.bytes();
    if (done) break;
  }
  return rig.bytes();
}

}  // namespace korvelin::test
