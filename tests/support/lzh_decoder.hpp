// Test-side reader of packed LZH files, written apart from the encoder so that
// tests can check what it writes. It must keep the same adaptive code tree as
// the encoder, step for step, and must never crash, hang or read out of bounds
// on arbitrary input: every fault is reported through ok = false and an error.
//
// It is built as a target of its own that sees neither src/ nor the public
// headers, and links nothing of the product: what it knows of the format, it
// knows from here.
//
// Two ways in. decode_stream() and decode_file() take the whole of it and keep
// every decoded byte and token. StreamDecoder and FileDecoder take it in chunks
// of any size and hand the decoded bytes on in blocks as they come, keeping
// only the window and the code tree, so memory stays flat however long the
// input; the two functions are written on top of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace korvelin::test {

// Garbage can decode to a long run of matches; the functions that keep the
// output stop with an error past this.
inline constexpr std::uint64_t DEFAULT_MAX_OUTPUT = 0xFFFFFFFFu;
inline constexpr std::uint64_t NO_OUTPUT_LIMIT = UINT64_MAX;

struct Token {
  enum Kind { Literal, Match, End } kind = End;
  uint8_t byte = 0;       // Literal only
  uint16_t length = 0;    // Match only: 3 to 60
  uint16_t distance = 0;  // Match only: the coded match_distance, 0 to 2047 (one less than the bytes back)
  bool operator==(const Token&) const = default;
};

// One entry of the fixed prefix code for the six high bits of a distance.
struct PositionCode {
  uint8_t length = 0;  // 3 to 8
  uint8_t bits = 0;    // the code, right-aligned
};

// Built from the canonical rule, indexed by distance >> 5.
std::array<PositionCode, 64> position_code_table();

// The adaptive Huffman tree over 315 symbols, kept in a list of nodes sorted by count.
// Public so that tests can look at its state and build streams with it.
class AdaptiveTree {
 public:
  static constexpr uint16_t SYMBOL_COUNT = 315;
  static constexpr uint16_t NODE_COUNT = 2 * SYMBOL_COUNT - 1;
  static constexpr uint16_t ROOT_NODE = NODE_COUNT - 1;
  static constexpr uint16_t FREQ_LIMIT = 0x8000;

  AdaptiveTree() { reset(); }

  void reset();                  // the starting tree, leaves in symbol order
  void update(uint16_t symbol);  // counts one more of symbol; rebuilds first at FREQ_LIMIT
  void rebuild();                // halves the counts and rebuilds the tree

  // For an inner node, the position of its first child (the second is next to it);
  // for a leaf, its symbol + NODE_COUNT.
  uint16_t son(uint16_t position) const { return son_[position]; }
  uint16_t count(uint16_t position) const { return freq_[position]; }
  uint16_t parent(uint16_t position) const { return parent_[position]; }
  uint16_t leaf_position(uint16_t symbol) const { return parent_[NODE_COUNT + symbol]; }

  // The code of symbol as '0'/'1' characters, the bit next to the root first.
  std::string code_of(uint16_t symbol) const;

 private:
  void swap_nodes(uint16_t c, uint16_t l);

  std::array<uint16_t, NODE_COUNT + 1> freq_{};  // the extra entry is a 0xFFFF stop value
  std::array<uint16_t, NODE_COUNT> son_{};
  std::array<uint16_t, NODE_COUNT + SYMBOL_COUNT> parent_{};  // node parents, then the leaf of each symbol
};

// Decoded bytes, a block at a time; a block is only valid during the call.
using BytesCallback = std::function<void(std::span<const std::uint8_t>)>;
// Every decoded symbol, End last, each as soon as it is read (before it is checked).
using TokenCallback = std::function<void(const Token&)>;

// An encoded stream, from its first bit to the end symbol, taken in chunks.
// Bits after the end symbol in its last byte must be zero; bytes after that
// are not looked at.
class StreamDecoder {
 public:
  explicit StreamDecoder(BytesCallback on_bytes, TokenCallback on_token = {},
                         std::uint64_t max_output = NO_OUTPUT_LIMIT);

  // Decodes the chunk as far as the stream goes, and hands every byte decoded
  // from it to on_bytes before returning. Returns how many of its bytes the
  // stream took: all of them unless the stream ended or failed inside it.
  std::size_t feed(std::span<const std::uint8_t> chunk);
  // No more input: a stream still without its end symbol is truncated. Returns ok().
  bool finish();

  bool running() const { return state_ == State::Running; }
  bool ok() const { return state_ == State::Ended; }
  const std::string& error() const { return error_; }  // with the bit offset where the fault showed
  std::uint64_t bytes_used() const { return (bits_read_ + 7) / 8; }
  std::uint64_t decoded() const { return decoded_; }

 private:
  static constexpr std::size_t RING_SIZE = 2048;
  enum class State { Running, Ended, Failed };
  enum class Step { Symbol, DistanceCode, DistanceLow };

  bool take_bit(unsigned bit);  // false once the stream has ended or failed
  bool literal(uint8_t byte);
  bool match(uint16_t length, uint16_t distance);
  void put(uint8_t byte);
  void flush();
  bool fail(std::string error);
  std::string at_bit() const;

  BytesCallback on_bytes_;
  TokenCallback on_token_;
  std::uint64_t max_output_;
  State state_ = State::Running;
  std::string error_;
  std::uint64_t bits_read_ = 0;
  std::uint64_t decoded_ = 0;

  AdaptiveTree tree_;
  Step step_ = Step::Symbol;
  uint16_t node_ = 0;       // Symbol: where the walk down the tree has got to
  uint16_t length_ = 0;     // Distance*: the length of the match being read
  unsigned code_ = 0;       // DistanceCode: the bits so far; DistanceLow: the six high bits
  unsigned code_bits_ = 0;  // bits read in the current step
  unsigned low_ = 0;        // DistanceLow: the five low bits so far

  std::array<uint8_t, RING_SIZE> ring_{};  // the 1988 leading blanks, then every decoded byte
  std::size_t ring_at_ = 0;
  std::array<uint8_t, 4096> block_{};  // decoded bytes not yet handed on
  std::size_t block_size_ = 0;
};

// A whole packed file taken in chunks: signature 76 FD, a label of 4 to 93
// bytes ended by 0x00, the fixed bytes 20 20 00 05, the stream, the checksum
// (low byte first) against the decoded bytes, filler all 0x1A, at most 127 of
// it, and a length that is a whole number of 128-byte records.
class FileDecoder {
 public:
  explicit FileDecoder(BytesCallback on_bytes, TokenCallback on_token = {}, std::uint64_t max_output = NO_OUTPUT_LIMIT);
  FileDecoder(const FileDecoder&) = delete;  // the stream decoder calls back into this object
  FileDecoder& operator=(const FileDecoder&) = delete;

  void feed(std::span<const std::uint8_t> chunk);
  // The file ends here. Returns ok().
  bool finish();

  bool ok() const { return state_ == State::Done; }
  const std::string& error() const { return error_; }
  const std::string& label() const { return label_; }  // the stored name plus the stamp field
  const StreamDecoder& stream() const { return stream_; }
  uint16_t stored_checksum() const { return stored_checksum_; }
  uint16_t computed_checksum() const { return static_cast<uint16_t>(byte_sum_); }  // 16-bit sum of the decoded bytes
  std::uint64_t padding() const { return padding_; }                               // number of 0x1A filler bytes
  std::uint64_t size() const { return size_; }                                     // bytes fed so far

 private:
  enum class State { Signature, Label, Fixed, Stream, Checksum, Filler, Done, Failed };

  void take_byte(uint8_t byte);
  std::span<const std::uint8_t> feed_stream(std::span<const std::uint8_t> chunk);
  void stream_stopped();
  void fail(std::string error);

  StreamDecoder stream_;
  BytesCallback on_bytes_;
  State state_ = State::Signature;
  std::string error_;
  std::string label_;
  std::uint64_t size_ = 0;
  std::uint64_t offset_ = 0;  // of the next byte take_byte sees
  std::uint64_t stream_start_ = 0;
  std::array<uint8_t, 4> fixed_{};
  std::size_t fixed_count_ = 0;
  // The last two bytes of the file are the checksum, never stream; the two
  // newest bytes wait here until more come after them.
  std::array<uint8_t, 2> held_{};
  std::size_t held_count_ = 0;
  std::array<uint8_t, 2> checksum_{};
  std::size_t checksum_count_ = 0;
  uint16_t stored_checksum_ = 0;
  std::uint64_t byte_sum_ = 0;  // wide, so that the sum runs in vector registers; only its low 16 bits count
  std::uint64_t padding_ = 0;
};

struct StreamResult {
  bool ok = false;
  std::string error;           // what was wrong, with the bit offset where it showed
  std::vector<uint8_t> data;   // decoded bytes (up to the fault when !ok)
  std::vector<Token> tokens;   // every decoded symbol, End last when ok
  std::size_t bytes_used = 0;  // whole bytes the stream occupies (bits rounded up)
};

// Decodes an encoded stream that starts at stream[0], as StreamDecoder does.
StreamResult decode_stream(std::span<const uint8_t> stream, std::uint64_t max_output = DEFAULT_MAX_OUTPUT);

struct DecodedFile {
  bool ok = false;
  std::string error;
  std::string label;  // bytes from offset 2 up to the 0x00 terminator: stored name plus stamp field
  StreamResult stream;
  uint16_t stored_checksum = 0;
  uint16_t computed_checksum = 0;  // 16-bit sum of the decoded bytes
  std::size_t padding = 0;         // number of 0x1A filler bytes
};

// Checks the whole file, as FileDecoder does.
DecodedFile decode_file(std::span<const uint8_t> bytes, std::uint64_t max_output = DEFAULT_MAX_OUTPUT);

}  // namespace korvelin::test
