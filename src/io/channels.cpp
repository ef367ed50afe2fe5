// The cold paths of the two byte channels: making room in their buffers.
#include <algorithm>
#include <cstdint>

#include "io/input_channel.hpp"
#include "io/output_channel.hpp"

namespace korvelin::io {

namespace {

// Moves buffer[from, to) to the front; the bytes are few or the space freed is large.
template <typename Buffer>
void move_to_front(Buffer& buffer, std::size_t from, std::size_t to) {
  const auto begin = buffer.begin();
  std::copy(begin + static_cast<std::ptrdiff_t>(from), begin + static_cast<std::ptrdiff_t>(to), begin);
}

}  // namespace

std::span<std::uint8_t> InputChannel::space() {
  // Moving no more than it frees keeps the copying within the bytes taken in.
  if (pos_ > 0 && pos_ >= end_ - pos_) {
    move_to_front(buffer_, pos_, end_);
    end_ -= pos_;
    pos_ = 0;
  }
  return std::span(buffer_).subspan(end_);
}

void InputChannel::commit(std::size_t count) {
  // In 32 bits the sum vectorises, and a whole buffer of 0xFF fits.
  static_assert(BUFFER_SIZE * 0xFF <= UINT32_MAX);
  std::uint32_t sum = 0;
  for (const std::uint8_t b : std::span(buffer_).subspan(end_, count)) sum += b;
  checksum_ = static_cast<std::uint16_t>(checksum_ + sum);
  taken_ += count;
  end_ += count;
}

std::size_t InputChannel::take(std::span<const std::uint8_t> bytes) {
  const std::span<std::uint8_t> into = space();
  const std::size_t n = std::min(into.size(), bytes.size());
  std::copy_n(bytes.begin(), n, into.begin());
  commit(n);
  return n;
}

void OutputChannel::hand_out(std::size_t count) {
  taken_ += count;
  if (taken_ == used_) {
    handed_ += used_;
    taken_ = used_ = 0;
  }
}

std::size_t OutputChannel::room() {
  if (taken_ > 0 && taken_ >= used_ - taken_) {
    move_to_front(buffer_, taken_, used_);
    handed_ += taken_;
    used_ -= taken_;
    taken_ = 0;
  }
  return BUFFER_SIZE - used_;
}

}  // namespace korvelin::io
