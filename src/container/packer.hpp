// pack_stream: one whole packed file, from the first header byte to the last
// filler byte, written through the output channel.
//
// The caller owns both channels: it may have peeked at the input already
// (peeked bytes are still read, and summed, by the encoder), and it closes
// the output afterwards. Throws StreamError when either channel fails; the
// output then holds a leading part of the file. The public Packer is built
// on this.
#pragma once

#include <span>
#include <string_view>

#include "container/input_channel.hpp"
#include "container/output_channel.hpp"

namespace korvelin {

void pack_stream(InputChannel& in, OutputChannel& out, std::string_view stored_name,
                 std::span<const std::string_view> stamp_arguments);

// The byte after a leading 0x76 in a file this packer or its relatives
// already made.
constexpr bool is_packed_second_byte(int second) { return second == 0xFD || second == 0xFE || second == 0xFF; }

}  // namespace korvelin
