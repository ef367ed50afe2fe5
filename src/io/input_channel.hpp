// InputChannel: hands the encoder the input one byte at a time, and keeps
// how many bytes came in, their 16-bit checksum and how the input ended.
//
// A buffer that whoever feeds the packer fills: a caller's pieces are copied
// in, or a read callback writes into `space()` directly. The channel never
// asks for bytes itself, so the encoder can stop whenever too few are
// buffered for its next step and go on when more have come; nothing
// depends on where the input was cut. `peek` looks at the first bytes
// without consuming them, which is how the signature check reads the
// input: they stay in the buffer and are handed out again by `read_byte`.
//
// Invariants: buffer_[pos_, end_) holds bytes taken in and not yet handed
// out; pos_ <= end_ <= BUFFER_SIZE. `taken()` and `checksum()` both count
// every byte committed since `reset`, and change together in `commit`, so
// at every moment they describe the same bytes (the checksum is summed as
// the bytes come, not as they are coded: at the end of the input they are
// the same). Bytes move towards the front only in `space()`, never while
// the encoder runs, so a position from `position()` stays valid until the
// next call of `space()`. Once the input is no longer Open, no byte comes.
//
// The wrong tool for random access or rewinding: each byte is handed out once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace korvelin::io {

// How the input stands: more may come (Open), it ended where its source
// said so (Ended), or it failed and stopped early (Cut): the bytes buffered
// are the last, and the stream that codes them stays unfinished.
enum class Ending : std::uint8_t { Open, Ended, Cut };

class InputChannel {
 public:
  static constexpr int END_OF_INPUT = -1;
  // Large enough that a read per buffer costs nothing beside the packing,
  // small enough for a context of about 160 KB.
  static constexpr std::size_t BUFFER_SIZE = std::size_t{64} * 1024;

  InputChannel() = default;
  InputChannel(const InputChannel&) = delete;
  InputChannel& operator=(const InputChannel&) = delete;

  // Empties the buffer and zeroes the counts, for a new file.
  void reset() {
    pos_ = end_ = 0;
    taken_ = 0;
    checksum_ = 0;
    ending_ = Ending::Open;
  }

  Ending ending() const { return ending_; }
  bool is_open() const { return ending_ == Ending::Open; }
  // No byte comes after those buffered. Precondition: the input is open.
  void end(Ending how) { ending_ = how; }

  // The next byte (0 to 255), or END_OF_INPUT when none is buffered.
  int read_byte() {
    if (pos_ == end_) return END_OF_INPUT;
    return buffer_[pos_++];
  }

  // The byte `ahead` places after the next one (0 = the next byte), without
  // consuming it; END_OF_INPUT when it is not buffered.
  int peek(std::size_t ahead) const { return ahead < end_ - pos_ ? buffer_[pos_ + ahead] : END_OF_INPUT; }

  std::size_t buffered() const { return end_ - pos_; }
  // Where the next byte is in the buffer: the encoder's steps are bounded
  // by positions, so that it stops before the bytes run short.
  std::size_t position() const { return pos_; }
  std::size_t end_position() const { return end_; }

  // The free space after the buffered bytes, made as large as it can be:
  // buffered bytes move to the front first when that frees at least as
  // much as it moves. `commit` then takes bytes placed at its start.
  std::span<std::uint8_t> space();
  void commit(std::size_t count);
  // Copies as many bytes of `bytes` as fit; returns how many.
  std::size_t take(std::span<const std::uint8_t> bytes);

  // The bytes committed since `reset`, and their 16-bit sum.
  std::uint64_t taken() const { return taken_; }
  std::uint16_t checksum() const { return checksum_; }

 private:
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t taken_ = 0;
  std::uint16_t checksum_ = 0;
  Ending ending_ = Ending::Open;
  // Left uninitialised: only [pos_, end_) is ever read, and zeroing 64 KiB
  // would cost a small file more than packing it does.
  std::array<std::uint8_t, BUFFER_SIZE> buffer_;
};

}  // namespace korvelin::io
