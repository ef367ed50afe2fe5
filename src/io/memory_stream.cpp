// The byte source over memory that the seam header declares.
#include <algorithm>
#include <cstddef>

#include "korvelin/byte_stream.hpp"

namespace korvelin {

ReadResult MemorySource::read(std::span<std::uint8_t> into) {
  const std::size_t n = std::min(into.size(), bytes_.size() - offset_);
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_), n, into.begin());
  offset_ += n;
  return {n, false};
}

}  // namespace korvelin
