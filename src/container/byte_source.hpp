// ByteSource and ByteSink: the seam between the byte channels and whatever
// really holds the bytes (a file, a pipe, a memory buffer, a test double).
//
// The seam is at buffer level: a channel calls it once per few tens of
// kilobytes, so a virtual call here costs nothing measurable, while the
// per-byte paths above it stay inline. Test doubles that fail on the n-th
// call are how the failure paths of a run are exercised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvelin {

struct ReadResult {
  std::size_t count = 0;  // bytes placed at the start of the buffer
  bool failed = false;    // the source reported an error; count is then 0
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills a leading part of `into`. count 0 without `failed` is the end of
  // the input. A source may return fewer bytes than asked for at any time.
  virtual ReadResult read(std::span<std::uint8_t> into) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes all of `bytes` or reports failure; partial writes are the sink's
  // own business to finish.
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
  // Called once after the last write; false when the sink could not commit
  // what it was given.
  virtual bool close() { return true; }
};

}  // namespace korvelin
