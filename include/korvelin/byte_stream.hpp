// korvelin: the seam between the packer and your bytes.
//
// A ByteSource hands the packer its input and a ByteSink takes the packed
// file, both a buffer at a time (about 64 KiB per call, never a byte at a
// time). Neither may throw into the packer: a failure is a value, which the
// packer turns into its status. The C++ interface in korvelin.hpp lets a
// source or sink of yours throw all the same; it catches at this seam.
//
// This header needs nothing of the packer, so the lowest layer of the
// library (its byte channels) can be built on it alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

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
  // Takes all of `bytes` or reports failure.
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
  // Called once after the last write; false when the sink could not commit
  // what it was given.
  virtual bool close() { return true; }
};

// A source over bytes that outlive it. Never fails.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  ReadResult read(std::span<std::uint8_t> into) override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

}  // namespace korvelin

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif
