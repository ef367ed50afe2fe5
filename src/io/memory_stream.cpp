// The byte source and sink over memory that the public header declares.
#include <algorithm>
#include <cstddef>

#include "korvelin/korvelin.hpp"

namespace korvelin {

ReadResult MemorySource::read(std::span<std::uint8_t> into) {
  const std::size_t n = std::min(into.size(), bytes_.size() - offset_);
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_), n, into.begin());
  offset_ += n;
  return {n, false};
}

bool VectorSink::write(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return true;
}

}  // namespace korvelin
