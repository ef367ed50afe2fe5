// The most bytes a packed file can take for an input of a given size,
// whatever its stored name and stamp, from the format's own limits.
//
// Not a size estimate: packed files are far smaller in practice (one of an
// input that does not compress is about as long as the input). The bound is
// what a caller must provide to be sure a one-shot packing fits.
#pragma once

#include <cstddef>
#include <limits>

#include "container/format.hpp"
#include "lzh/format.hpp"

namespace korvelin::packer {

// No input byte costs more than the longest code: a literal costs one code
// for its byte, a match at most one code and a distance (up to 13 bits) for
// three bytes or more; and the end code is one more.
static_assert(lzh::LONGEST_CODE_BITS + lzh::LONGEST_DISTANCE_BITS <= 3 * lzh::LONGEST_CODE_BITS);

constexpr std::size_t pack_bound(std::size_t input_size) {
  constexpr std::size_t MAX = std::numeric_limits<std::size_t>::max();
  // No buffer is that large; beyond it the sums below could wrap.
  if (input_size > MAX / 32) return MAX;
  const std::size_t stream = ((input_size + 1) * lzh::LONGEST_CODE_BITS + 7) / 8;
  const std::size_t file = container::LONGEST_HEADER + stream + container::CHECKSUM_BYTES;
  return (file + container::RECORD_SIZE - 1) / container::RECORD_SIZE * container::RECORD_SIZE;
}

static_assert(pack_bound(0) == 128 && pack_bound(1) == 128 && pack_bound(100) == 384);

}  // namespace korvelin::packer
