// Test-side reader of packed LZH files. It decodes bit by bit, reads nothing
// outside the chunk it is given, and ends every loop on a consumed bit or the
// output limit, so that garbage input gives an error rather than a crash.
#include "support/lzh_decoder.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace korvelin::test {
namespace {

// Turns a packed file back into its bytes through two state machines, an inner one over bits and
// an outer one over the file's fields. FileDecoder checks the header a byte at a time, then passes
// the stream to StreamDecoder while holding back the two newest bytes. StreamDecoder walks the
// adaptive tree to a symbol, updates the tree, and writes a literal or a match to both the window
// and an output block. Blocks go through a callback that also keeps the checksum. Callers feed
// chunks in order and then call finish(), which alone can accept a file; the first fault stops
// decoding.
constexpr uint16_t END_SYMBOL = 256;
// Symbols 257 to 314 are matches, so 257 gives length 3 and 314 gives length 60.
constexpr uint16_t LENGTH_OFFSET = 254;  // symbol = match length + 254
// Both the first write position in the 2048-byte window and the number of blanks a match may reach
// before any output; it leaves 60 bytes, the longest match, unwritten.
constexpr std::size_t LEADING_BLANKS = 1988;
constexpr uint8_t BLANK = 0x20;
constexpr std::size_t RECORD_SIZE = 128;
constexpr uint8_t PAD_BYTE = 0x1A;
constexpr std::size_t MIN_LABEL = 4;
constexpr std::size_t MAX_LABEL = 93;  // a 12-byte name and an 81-byte stamp field
constexpr std::array<uint8_t, 4> FIXED_BYTES{0x20, 0x20, 0x00, 0x05};

std::string hex_byte(uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
  return text;
}

// The six high bits of a distance by code length and code; -1 where no code is.
using CodeLookup = std::array<std::array<int8_t, 256>, 9>;

// Built once, on first use. The row is the number of bits read and the column their value, so
// equal values of different lengths stay apart: 000 and 0000 are different entries.
const CodeLookup& code_lookup() {
  static const CodeLookup lookup = [] {
    CodeLookup table{};
    for (auto& row : table) row.fill(-1);
    const std::array<PositionCode, 64> codes = position_code_table();
    for (std::size_t high = 0; high < codes.size(); ++high) {
      table[codes[high].length][codes[high].bits] = static_cast<int8_t>(high);
    }
    return table;
  }();
  return lookup;
}

}  // namespace

// Gives the 64 values their codes in rising order. The counts fill the code space exactly: the
// first code is 000, the next 0010, and the last is 11111111, so no 8-bit string is left without a
// code.
std::array<PositionCode, 64> position_code_table() {
  // How many of the 64 values get each length, from 3 bits up to 8; codes follow canonically.
  static constexpr std::array<uint8_t, 6> COUNT_PER_LENGTH{1, 3, 8, 12, 24, 16};
  std::array<PositionCode, 64> table{};
  std::size_t h = 0;
  unsigned code = 0;
  unsigned previous_length = 3;
  for (std::size_t i = 0; i < COUNT_PER_LENGTH.size(); ++i) {
    const auto length = static_cast<unsigned>(3 + i);
    for (uint8_t n = 0; n < COUNT_PER_LENGTH[i]; ++n) {
      if (h > 0) {
        // Adds one at the old length, then appends zeros up to the new one. After 0100, the last
        // 4-bit code, comes (4 + 1) << 1 = 10, which is 01010.
        code = (code + 1) << (length - previous_length);
      }
      previous_length = length;
      table[h++] = {static_cast<uint8_t>(length), static_cast<uint8_t>(code)};
    }
  }
  return table;
}

// Lays out the leaves at positions 0 to 314 with count 1, then pairs them from the front: position
// 315 gets children 0 and 1 and count 2, and the root at 628 gets 626 and 627. Children therefore
// start at even positions, which code_of() relies on.
void AdaptiveTree::reset() {
  for (uint16_t i = 0; i < SYMBOL_COUNT; ++i) {
    freq_[i] = 1;
    son_[i] = static_cast<uint16_t>(i + NODE_COUNT);
    parent_[i + NODE_COUNT] = i;
  }
  uint16_t i = 0;
  for (uint16_t j = SYMBOL_COUNT; j < NODE_COUNT; ++j, i = static_cast<uint16_t>(i + 2)) {
    freq_[j] = static_cast<uint16_t>(freq_[i] + freq_[i + 1]);
    son_[j] = i;
    parent_[i] = parent_[i + 1] = j;
  }
  freq_[NODE_COUNT] = 0xFFFF;
  // Position 0 is a leaf and never a parent, so 0 can mark the end of the climb in update().
  parent_[ROOT_NODE] = 0;
}

// Exchanges the counts and subtrees of two positions. The parents of the positions themselves stay
// as they are; only the children, or the leaf entry of a symbol, must be pointed at the new place.
// An inner node has two adjacent children to repoint, a leaf has one entry.
void AdaptiveTree::swap_nodes(uint16_t c, uint16_t l) {
  const uint16_t k = freq_[c];
  freq_[c] = freq_[l];
  freq_[l] = k;
  const uint16_t i = son_[c];
  parent_[i] = l;
  if (i < NODE_COUNT) {
    parent_[i + 1] = l;
  }
  const uint16_t j = son_[l];
  son_[l] = i;
  parent_[j] = c;
  if (j < NODE_COUNT) {
    parent_[j + 1] = c;
  }
  son_[c] = j;
}

// Adds one to each node from the symbol's leaf to the root, keeping the counts sorted by position.
// A node that outgrows its right neighbour first changes places with the last node of smaller
// count. In the starting tree, counting symbol 0 moves it from position 0 to 314, past all the
// other leaves of count 1.
void AdaptiveTree::update(uint16_t symbol) {
  if (freq_[ROOT_NODE] == FREQ_LIMIT) {
    rebuild();
  }
  uint16_t c = parent_[NODE_COUNT + symbol];
  do {
    const auto k = static_cast<uint16_t>(freq_[c] + 1);
    freq_[c] = k;
    if (freq_[c + 1] < k) {
      auto l = static_cast<uint16_t>(c + 1);
      while (freq_[l + 1] < k) {  // the stop value past the root ends this
        ++l;
      }
      swap_nodes(c, l);
      c = l;
    }
    // After a swap this is the parent at the new position, so the increment continues up the path
    // the symbol now has.
    c = parent_[c];
  } while (c != 0);
}

// Works in place in three passes: leaves to the front, inner nodes inserted by count, parents
// last. The root's zero parent and the stop value past it are not overwritten.
void AdaptiveTree::rebuild() {
  uint16_t j = 0;
  for (uint16_t i = 0; i < NODE_COUNT; ++i) {
    if (son_[i] >= NODE_COUNT) {
      // Rounds up, so a count of 1 stays 1 and no symbol falls to zero. Halving keeps the order,
      // so the leaves remain sorted.
      freq_[j] = static_cast<uint16_t>((freq_[i] + 1u) / 2u);
      son_[j] = son_[i];
      ++j;
    }
  }
  uint16_t i = 0;
  for (j = SYMBOL_COUNT; j < NODE_COUNT; ++j, i = static_cast<uint16_t>(i + 2)) {
    const auto f = static_cast<uint16_t>(freq_[i] + freq_[i + 1]);
    uint16_t k = static_cast<uint16_t>(j - 1);
    while (k > 0 && freq_[k] > f) {  // counts are sorted and f >= freq_[0], so k > 0 only guards
      --k;
    }
    // Puts the new node after any nodes of equal count. The encoder must break ties the same way,
    // or its codes would differ from here on.
    if (freq_[k] <= f) {
      ++k;
    }
    // Shifts positions k to j - 1 up by one. As f is larger than either child's count, k lies
    // beyond i + 1, and child positions already recorded do not move.
    std::copy_backward(freq_.begin() + k, freq_.begin() + j, freq_.begin() + j + 1);
    std::copy_backward(son_.begin() + k, son_.begin() + j, son_.begin() + j + 1);
    freq_[k] = f;
    son_[k] = i;
  }
  // Parents are set only now, because the insertions above were still moving nodes.
  for (uint16_t p = 0; p < NODE_COUNT; ++p) {
    const uint16_t k = son_[p];
    parent_[k] = p;
    if (k < NODE_COUNT) {
      parent_[k + 1] = p;
    }
  }
}

std::string AdaptiveTree::code_of(uint16_t symbol) const {
  std::string reversed;
  // Climbs from leaf to root, so the bits come out last first. An odd position is the second child
  // of its pair and stands for a 1.
  for (uint16_t p = leaf_position(symbol); p != ROOT_NODE; p = parent_[p]) {
    reversed += (p & 1u) ? '1' : '0';
  }
  return {reversed.rbegin(), reversed.rend()};
}

StreamDecoder::StreamDecoder(BytesCallback on_bytes, TokenCallback on_token, std::uint64_t max_output)
    : on_bytes_(std::move(on_bytes)), on_token_(std::move(on_token)), max_output_(max_output) {
  node_ = tree_.son(AdaptiveTree::ROOT_NODE);
  ring_.fill(BLANK);
  ring_at_ = LEADING_BLANKS;
}

// Takes bits from the high end of each byte. The bit is counted before it is decoded, so the
// position in an error includes the bit that showed the fault.
std::size_t StreamDecoder::feed(std::span<const std::uint8_t> chunk) {
  if (!running()) return 0;
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    const uint8_t byte = chunk[i];
    for (int shift = 7; shift >= 0; --shift) {
      ++bits_read_;
      if (take_bit((byte >> shift) & 1u)) continue;
      // Only a proper end is checked for filler. If the end symbol finishes at shift 3, the mask
      // is 7 and covers the three bits left.
      if (ok() && (byte & ((1u << shift) - 1u)) != 0) {
        fail("nonzero filler bits after the end symbol" + at_bit());
      }
      // Runs on a fault as well, so bytes decoded before it still reach the callback.
      flush();
      return i + 1;
    }
  }
  flush();
  return chunk.size();
}

bool StreamDecoder::finish() {
  if (running()) {
    fail(step_ == Step::Symbol ? "truncated stream: no end symbol" + at_bit()
                               : "truncated stream: match distance cut off" + at_bit());
  }
  return ok();
}

// Advances the decoder by one bit: a symbol first, then for a match a prefix code for the high
// part of the distance and five plain low bits.
bool StreamDecoder::take_bit(unsigned bit) {
  switch (step_) {
    case Step::Symbol: {
      // node_ holds the first of two adjacent children, so adding the bit picks the child. The
      // result is the next pair, or a leaf value of NODE_COUNT or more.
      node_ = tree_.son(static_cast<uint16_t>(node_ + bit));
      if (node_ < AdaptiveTree::NODE_COUNT) return true;
      const auto symbol = static_cast<uint16_t>(node_ - AdaptiveTree::NODE_COUNT);
      // The tree changes only after a whole symbol, since node_ is a position and must not shift
      // in the middle of a walk. The end symbol is counted too.
      tree_.update(symbol);
      node_ = tree_.son(AdaptiveTree::ROOT_NODE);
      if (symbol == END_SYMBOL) {
        if (on_token_) on_token_({Token::End, 0, 0, 0});
        state_ = State::Ended;
        return false;
      }
      if (symbol < END_SYMBOL) return literal(static_cast<uint8_t>(symbol));
      length_ = static_cast<uint16_t>(symbol - LENGTH_OFFSET);
      step_ = Step::DistanceCode;
      code_ = 0;
      code_bits_ = 0;
      return true;
    }
    case Step::DistanceCode: {
      code_ = code_ << 1 | bit;
      ++code_bits_;
      // Looked up after each bit; no code is the start of another, so the first hit is the right
      // one. Bits 0010 miss at three bits and give 1 at four.
      const int8_t high = code_lookup()[code_bits_][code_];
      if (high >= 0) {
        code_ = static_cast<unsigned>(high);
        step_ = Step::DistanceLow;
        code_bits_ = 0;
        low_ = 0;
        return true;
      }
      // Every 8-bit prefix is a code, so this only guards the table.
      return code_bits_ < 8 || fail("no distance code in 8 bits" + at_bit());
    }
    case Step::DistanceLow:
      low_ = low_ << 1 | bit;
      if (++code_bits_ < 5) return true;
      step_ = Step::Symbol;
      // High value 1 and low bits 00011 give 1 << 5 | 3 = 35, a source 36 bytes back.
      return match(length_, static_cast<uint16_t>(code_ << 5 | low_));
  }
  return fail("lost decoder state");
}

bool StreamDecoder::literal(uint8_t byte) {
  if (on_token_) on_token_({Token::Literal, byte, 0, 0});
  // Checked before writing, so decoded_ never passes the limit, and match() can subtract the two
  // without wrapping.
  if (decoded_ >= max_output_) {
    return fail("output limit of " + std::to_string(max_output_) + " bytes exceeded");
  }
  put(byte);
  return true;
}

bool StreamDecoder::match(uint16_t length, uint16_t distance) {
  if (on_token_) on_token_({Token::Match, 0, length, distance});
  // With nothing decoded, distance 1987 is the furthest allowed. Once 60 bytes are out, the whole
  // window of 2048 can be reached.
  if (distance + std::uint64_t{1} > LEADING_BLANKS + decoded_) {
    return fail("match distance " + std::to_string(distance) + " reaches before the start of the window" + at_bit());
  }
  // A match that does not fit is refused whole: with a limit of 10 and 8 bytes decoded, a match of
  // 3 writes nothing.
  if (length > max_output_ - decoded_) {
    return fail("output limit of " + std::to_string(max_output_) + " bytes exceeded");
  }
  // Each byte is the one `back` before it, so also the one any whole number
  // of periods before it, as far back as this match's source begins. Copying
  // from such a multiple lets a piece be longer than the period without
  // reading a byte it writes: a run of one byte (back 1) goes in pieces of
  // 1, 1, 2, 4... instead of one byte at a time.
  const std::size_t back = distance + 1u;
  std::size_t step = back;  // whole periods, at most done + back, at most the ring
  std::size_t done = 0;
  while (done < length) {
    const std::size_t from = (ring_at_ + RING_SIZE - step) % RING_SIZE;
    // Stops a piece at the end of the match, at the step, at either ring edge or at a full block.
    // Each bound is at least 1, since a full block is flushed at once, so the loop moves on every
    // time.
    const std::size_t piece = std::min(
        {std::size_t{length} - done, step, RING_SIZE - from, RING_SIZE - ring_at_, block_.size() - block_size_});
    // memmove: at step 2048 the source is the destination itself, the byte about to be replaced.
    std::memmove(ring_.data() + ring_at_, ring_.data() + from, piece);
    std::memcpy(block_.data() + block_size_, ring_.data() + ring_at_, piece);
    ring_at_ = (ring_at_ + piece) % RING_SIZE;
    block_size_ += piece;
    decoded_ += piece;
    done += piece;
    // With back 3 and length 10, clear of ring and block edges, the pieces are 3, 6 and 1 as the
    // step goes 3, 6, 12.
    if (2 * step <= done + back && 2 * step <= RING_SIZE) step *= 2;
    if (block_size_ == block_.size()) flush();
  }
  return true;
}

void StreamDecoder::put(uint8_t byte) {
  ring_[ring_at_] = byte;
  ring_at_ = (ring_at_ + 1) % RING_SIZE;
  ++decoded_;
  block_[block_size_++] = byte;
  if (block_size_ == block_.size()) flush();
}

void StreamDecoder::flush() {
  if (block_size_ > 0 && on_bytes_) on_bytes_(std::span<const uint8_t>(block_.data(), block_size_));
  // Cleared even when there is no callback; the bytes are then dropped and the block has room
  // again.
  block_size_ = 0;
}

bool StreamDecoder::fail(std::string error) {
  state_ = State::Failed;
  error_ = std::move(error);
  return false;
}

std::string StreamDecoder::at_bit() const { return " at bit " + std::to_string(bits_read_); }

// The stream's callback is a lambda on this object, so the checksum is kept even if the caller
// gave no on_bytes. It reads on_bytes_ only while feeding, when that member has been set.
FileDecoder::FileDecoder(BytesCallback on_bytes, TokenCallback on_token, std::uint64_t max_output)
    : stream_(
          [this](std::span<const uint8_t> bytes) {
            for (uint8_t byte : bytes) byte_sum_ += byte;
            if (on_bytes_) on_bytes_(bytes);
          },
          std::move(on_token), max_output),
      on_bytes_(std::move(on_bytes)) {}

void FileDecoder::feed(std::span<const std::uint8_t> chunk) {
  // Counts bytes after a fault too, though the loop then ignores them.
  size_ += chunk.size();
  while (!chunk.empty() && state_ != State::Failed) {
    if (state_ == State::Stream) {
      chunk = feed_stream(chunk);
    } else {
      take_byte(chunk.front());
      chunk = chunk.subspan(1);
    }
  }
}

// Feeds the stream every byte that has two more after it, and keeps the two
// newest back; returns what follows the stream's end in the chunk, once it
// has ended.
std::span<const std::uint8_t> FileDecoder::feed_stream(std::span<const std::uint8_t> chunk) {
  // With 2 held and a chunk of 10, 12 are waiting and 10 are released: both held bytes, then 8
  // from the chunk. The last 2 are held in their place.
  const std::size_t waiting = held_count_ + chunk.size();
  const std::size_t release = waiting > held_.size() ? waiting - held_.size() : 0;
  const std::size_t from_held = std::min(held_count_, release);
  if (from_held > 0) {
    const std::size_t used = stream_.feed(std::span<const uint8_t>(held_.data(), from_held));
    offset_ += used;
    if (!stream_.running()) {  // the trailer starts in the held bytes
      const std::array<uint8_t, 2> trailer = held_;
      const std::size_t trailer_end = held_count_;
      held_count_ = 0;
      stream_stopped();
      // Bytes from `used` on belong to the trailer, including a held byte that was not released.
      // They go before the untouched chunk, which keeps file order.
      for (std::size_t i = used; i < trailer_end && state_ != State::Failed; ++i) take_byte(trailer[i]);
      return chunk;
    }
    std::copy(held_.begin() + static_cast<std::ptrdiff_t>(from_held),
              held_.begin() + static_cast<std::ptrdiff_t>(held_count_), held_.begin());
    held_count_ -= from_held;
  }
  const std::size_t from_chunk = release - from_held;
  if (from_chunk > 0) {  // every held byte has gone, so these come next
    const std::size_t used = stream_.feed(chunk.first(from_chunk));
    offset_ += used;
    if (!stream_.running()) {
      stream_stopped();
      return chunk.subspan(used);
    }
    chunk = chunk.subspan(from_chunk);
  }
  // At most two bytes are waiting by now, so they fit.
  std::copy(chunk.begin(), chunk.end(), held_.begin() + static_cast<std::ptrdiff_t>(held_count_));
  held_count_ += chunk.size();
  return {};
}

// After the stream's last byte the rest of the file is trailer.
void FileDecoder::stream_stopped() {
  if (stream_.ok()) {
    state_ = State::Checksum;
  } else {
    // The stream counts bits from its own start, so its offset in the file is put in front.
    fail("stream at offset " + std::to_string(stream_start_) + ": " + stream_.error());
  }
}

// Handles one byte outside the stream. offset_ is already past this byte when the state is
// handled; feed_stream() advances it for stream bytes.
void FileDecoder::take_byte(uint8_t byte) {
  const std::uint64_t offset = offset_++;
  switch (state_) {
    case State::Signature:
      if (byte != (offset == 0 ? 0x76 : 0xFD)) return fail("bad signature: the file does not begin 76 FD");
      if (offset == 1) state_ = State::Label;
      return;
    case State::Label:
      if (byte == 0) {
        if (label_.size() < MIN_LABEL) {
          return fail("label of " + std::to_string(label_.size()) + " bytes is shorter than " +
                      std::to_string(MIN_LABEL));
        }
        state_ = State::Fixed;
        return;
      }
      // Tested before appending: 93 bytes and then 0x00 pass, while a 94th nonzero byte fails.
      if (label_.size() == MAX_LABEL) {
        return fail("no 0x00 ending the label within " + std::to_string(MAX_LABEL) + " bytes");
      }
      label_ += static_cast<char>(byte);
      return;
    case State::Fixed:
      fixed_[fixed_count_++] = byte;
      if (fixed_count_ < FIXED_BYTES.size()) return;
      for (std::size_t i = 0; i < FIXED_BYTES.size(); ++i) {
        if (fixed_[i] != FIXED_BYTES[i]) {
          // The four bytes are compared once the last is in, so offset - 3 is the first. With a
          // 4-byte label they lie at offsets 7 to 10, and the stream starts at 11.
          return fail("fixed byte at offset " + std::to_string(offset - 3 + i) + " is " + hex_byte(fixed_[i]) +
                      ", not " + hex_byte(FIXED_BYTES[i]) + " (expected 20 20 00 05 after the label)");
        }
      }
      state_ = State::Stream;
      stream_start_ = offset + 1;
      return;
    case State::Checksum:
      checksum_[checksum_count_++] = byte;
      if (checksum_count_ < 2) return;
      stored_checksum_ = static_cast<uint16_t>(checksum_[0] | (checksum_[1] << 8));
      // The sum is complete here, because the stream flushes its block before feed() returns.
      if (stored_checksum_ != computed_checksum()) {
        return fail("checksum mismatch: stored " + std::to_string(stored_checksum_) + ", decoded data sums to " +
                    std::to_string(computed_checksum()));
      }
      state_ = State::Filler;
      return;
    case State::Filler:
      ++padding_;
      if (byte != PAD_BYTE) {
        return fail("filler byte at offset " + std::to_string(offset) + " is " + hex_byte(byte) + ", not 0x1A");
      }
      return;
    case State::Stream:  // feed() hands stream bytes to feed_stream
    case State::Done:
    case State::Failed:
      return;
  }
}

// Decides by the state the input stopped in; only the filler state can lead to Done. An empty file
// fails on the signature.
bool FileDecoder::finish() {
  switch (state_) {
    case State::Signature:
      fail("bad signature: the file does not begin 76 FD");
      break;
    case State::Label:
      fail("no 0x00 ending the label within " + std::to_string(MAX_LABEL) + " bytes");
      break;
    case State::Fixed:
      fail("file ends inside the fixed bytes 20 20 00 05 after the label");
      break;
    case State::Stream:  // the held bytes end the file, and the stream has no end symbol
      stream_.finish();
      stream_stopped();
      break;
    case State::Checksum:
      fail("file ends before the checksum");
      break;
    case State::Filler:
      // Both tests are needed: 128 extra filler bytes would still give a whole number of records.
      // A file of 300 bytes up to its checksum needs exactly 84, and one that already fills its
      // records needs none.
      if (padding_ >= RECORD_SIZE) {
        fail(std::to_string(padding_) + " filler bytes, more than 127");
      } else if (size_ % RECORD_SIZE != 0) {
        fail("file length " + std::to_string(size_) + " is not a multiple of 128");
      } else {
        state_ = State::Done;
      }
      break;
    case State::Done:
    case State::Failed:
      break;
  }
  return ok();
}

void FileDecoder::fail(std::string error) {
  state_ = State::Failed;
  error_ = std::move(error);
}

// On a fault, tokens can hold one entry more than data accounts for, since a token is reported
// before its limits are checked.
StreamResult decode_stream(std::span<const uint8_t> stream, std::uint64_t max_output) {
  StreamResult result;
  StreamDecoder decoder(
      [&](std::span<const uint8_t> bytes) { result.data.insert(result.data.end(), bytes.begin(), bytes.end()); },
      [&](const Token& token) { result.tokens.push_back(token); }, max_output);
  decoder.feed(stream);
  result.ok = decoder.finish();
  result.error = decoder.error();
  result.bytes_used = static_cast<std::size_t>(decoder.bytes_used());
  return result;
}

DecodedFile decode_file(std::span<const uint8_t> bytes, std::uint64_t max_output) {
  DecodedFile file;
  FileDecoder decoder(
      [&](std::span<const uint8_t> data) { file.stream.data.insert(file.stream.data.end(), data.begin(), data.end()); },
      [&](const Token& token) { file.stream.tokens.push_back(token); }, max_output);
  decoder.feed(bytes);
  file.ok = decoder.finish();
  file.error = decoder.error();
  file.label = decoder.label();
  // Kept apart from file.ok: a sound stream can sit in a file with a wrong checksum. If the header
  // fails, the stream has not run, so ok is false and its error is empty.
  file.stream.ok = decoder.stream().ok();
  file.stream.error = decoder.stream().error();
  file.stream.bytes_used = static_cast<std::size_t>(decoder.stream().bytes_used());
  file.stored_checksum = decoder.stored_checksum();
  file.computed_checksum = decoder.computed_checksum();
  file.padding = static_cast<std::size_t>(decoder.padding());
  return file;
}

}  // namespace korvelin::test
