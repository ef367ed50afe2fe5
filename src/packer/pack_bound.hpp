// The most bytes a packed file can take for an input of a given size,
// whatever its stored name and stamp, from the format's own limits.
//
// Not a size estimate: packed files are far smaller in practice (one of an
// input that does not compress is about as long as the input). The bound is
// what a caller must provide to be sure a one-shot packing fits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "container/format.hpp"
#include "lzh/format.hpp"

namespace korvelin::packer {

// No input byte costs more than the longest code: a literal costs one code
// for its byte, a match at most one code and a distance (up to 13 bits) for
// three bytes or more; and the end code is one more.
static_assert(lzh::LONGEST_CODE_BITS + lzh::LONGEST_DISTANCE_BITS <= 3 * lzh::LONGEST_CODE_BITS);

// In 64 bits, whatever the host's size_t: a 32-bit host's files can be
// larger than its address space. UINT64_MAX when the bound does not fit.
constexpr std::uint64_t pack_bound64(std::uint64_t input_size) {
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  // No file is that large; beyond it the sums below could wrap.
  if (input_size > MAX / 32) return MAX;
  const std::uint64_t stream = ((input_size + 1) * lzh::LONGEST_CODE_BITS + 7) / 8;
  const std::uint64_t file = container::LONGEST_HEADER + stream + container::CHECKSUM_BYTES;
  return (file + container::RECORD_SIZE - 1) / container::RECORD_SIZE * container::RECORD_SIZE;
}

// The same for a buffer: SIZE_MAX when the bound does not fit a size_t.
constexpr std::size_t pack_bound(std::size_t input_size) {
  const std::uint64_t bound = pack_bound64(input_size);
  return bound > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                         : static_cast<std::size_t>(bound);
}

static_assert(pack_bound(0) == 128 && pack_bound(1) == 128 && pack_bound(100) == 384);
// Past 4 GiB, where a 32-bit size_t stops: 21/8 of the input, rounded up to records.
static_assert(pack_bound64(std::uint64_t{1} << 33) == 22548578432ULL);

}  // namespace korvelin::packer
