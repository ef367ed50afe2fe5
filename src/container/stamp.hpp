// The stamp: the bracketed text a packed file may carry after its name.
//
// The arguments after the input path are joined with single blanks into a
// text of at most STAMP_TEXT_LIMIT characters (joining stops as soon as that
// many are held, so a long argument is cut and later ones are dropped). The
// stamp is that text's first '[' up to its first ']' after it, or its end,
// closed by ']'. Without a '[' there is no stamp.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "container/format.hpp"
#include "korvelin/korvelin.hpp"

namespace korvelin::container {

// Each argument after the first adds at least its separating blank to the
// joined text, so no argument past this many is ever read.
static_assert(MAX_STAMP_ARGUMENTS == STAMP_TEXT_LIMIT + 1);

// Room for the joined text and the ']' that may have to close it.
using StampBuffer = std::array<char, LONGEST_STAMP_FIELD>;

// The stamp field for `arguments`, built in `buffer` without allocating
// (the header is written after the output exists); empty without a '['.
std::string_view build_stamp(std::span<const std::string_view> arguments, StampBuffer& buffer);

}  // namespace korvelin::container
