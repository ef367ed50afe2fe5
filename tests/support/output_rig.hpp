// An OutputChannel on the heap with everything written to it gathered, for
// tests that write part of a stream and look at the bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "io/output_channel.hpp"

namespace korvelin::test {

class OutputRig {
 public:
  io::OutputChannel& channel() { return *out_; }
  // Every byte written so far. Precondition: no more than the channel's
  // buffer was written between two calls.
  const std::vector<std::uint8_t>& bytes() {
    const auto pending = out_->pending();
    bytes_.insert(bytes_.end(), pending.begin(), pending.end());
    out_->hand_out(pending.size());
    return bytes_;
  }
  bool overran() const { return out_->overran(); }

 private:
  std::unique_ptr<io::OutputChannel> out_ = std::make_unique<io::OutputChannel>();
  std::vector<std::uint8_t> bytes_;
};

}  // namespace korvelin::test
