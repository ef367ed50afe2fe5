// Byte sources and sinks that misbehave on cue, for the failure paths.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "korvelin/korvelin.hpp"

namespace korvelin::test {

// Hands out `bytes` at most `chunk` at a time, then fails instead of ending
// once `fail_after` bytes have gone out (never, by default).
class ScriptedSource final : public ByteSource {
 public:
  explicit ScriptedSource(std::vector<std::uint8_t> bytes, std::size_t chunk = SIZE_MAX,
                          std::size_t fail_after = SIZE_MAX)
      : bytes_(std::move(bytes)), chunk_(chunk), fail_after_(fail_after) {}
  ReadResult read(std::span<std::uint8_t> into) override {
    ++calls;
    if (offset_ >= fail_after_) return {0, true};
    const std::size_t n = std::min({into.size(), chunk_, bytes_.size() - offset_, fail_after_ - offset_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_), n, into.begin());
    offset_ += n;
    return {n, false};
  }
  std::size_t calls = 0;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t chunk_;
  std::size_t fail_after_;
  std::size_t offset_ = 0;
};

// Keeps what it is given until `capacity` bytes; a write that would go past
// it fails (and keeps nothing of it). `close_fails` makes the close fail.
class ScriptedSink final : public ByteSink {
 public:
  explicit ScriptedSink(std::size_t capacity = SIZE_MAX, bool close_fails = false)
      : capacity_(capacity), close_fails_(close_fails) {}
  bool write(std::span<const std::uint8_t> b) override {
    if (b.size() > capacity_ - bytes.size()) return false;
    bytes.insert(bytes.end(), b.begin(), b.end());
    return true;
  }
  bool close() override { return !close_fails_; }
  std::vector<std::uint8_t> bytes;

 private:
  std::size_t capacity_;
  bool close_fails_;
};

}  // namespace korvelin::test
