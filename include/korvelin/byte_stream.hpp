// korvelin: the seam between the C++ interface and your bytes.
//
// A ByteSource hands the packer its input and a ByteSink takes the packed
// file, both a buffer at a time (about 64 KiB per call, never a byte at a
// time). korvelin::Packer (korvelin/korvelin.hpp) calls them through the C
// interface's read and write callbacks; what they throw comes out of the
// call that made them read or write.
//
// This header needs nothing of the library: it is one of its base headers,
// header-only, so a program can implement a source or sink without linking.
#pragma once

#include <algorithm>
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
  ReadResult read(std::span<std::uint8_t> into) override {
    const std::size_t n = std::min(into.size(), bytes_.size() - offset_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_), n, into.begin());
    offset_ += n;
    return {n, false};
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

}  // namespace korvelin
