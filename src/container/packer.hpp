// pack_stream: one whole packed file, from the first header byte to the last
// filler byte, written through the output channel.
//
// The caller owns both channels: it may have peeked at the input already
// (peeked bytes are still read, and summed, by the encoder), and it closes
// the output afterwards. Throws StreamError when either channel fails; the
// output then holds a leading part of the file.
#pragma once

#include <span>
#include <string_view>

#include "container/input_channel.hpp"
#include "container/output_channel.hpp"

namespace korvelin {

void pack_stream(InputChannel& in, OutputChannel& out, std::string_view stored_name,
                 std::span<const std::string_view> stamp_arguments);

}  // namespace korvelin
