// The bytes of a packed file before its encoded stream (container/format.hpp
// draws them).
//
// The trailer's filler counts from where the header began: the caller keeps
// out.written() from just before it.
#pragma once

#include <string_view>

#include "io/output_channel.hpp"

namespace korvelin::container {

// Signature, stored name, stamp field (build_stamp's), terminator and the
// fixed bytes. Allocates nothing.
void write_header(io::OutputChannel& out, std::string_view stored_name, std::string_view stamp_field);

}  // namespace korvelin::container
