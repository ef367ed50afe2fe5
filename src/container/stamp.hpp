// The stamp: the bracketed text a packed file may carry after its name.
//
// Of the stamp text (the arguments after the input path joined with
// blanks, korvelin/names.hpp), only the first STAMP_TEXT_LIMIT characters
// count. The stamp is that text's first '[' up to its first ']' after it,
// or its end, closed by ']'. Without a '[' there is no stamp.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "container/format.hpp"

namespace korvelin::container {

// Room for the counted text and the ']' that may have to close it.
using StampBuffer = std::array<char, LONGEST_STAMP_FIELD>;

// The stamp field for `text`, built in `buffer` without allocating; empty
// without a '['.
std::string_view build_stamp(std::string_view text, StampBuffer& buffer);

}  // namespace korvelin::container
