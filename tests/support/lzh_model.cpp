/*
 * Packs bytes into an LZSS stream with adaptive Huffman codes and records the symbols and
 * distances it chose. Input is drawn through a channel that sums it, held in a 2048-byte ring
 * whose search trees find the longest earlier match, and written as symbols of a code tree that
 * changes after each symbol. Bit buffer, code tree and search trees have to be set up before they
 * are used. For a whole file, one output channel must carry header, stream and trailer, because
 * its byte count decides the padding.
 */
#include "support/lzh_model.hpp"

#include <memory>
#include <stdexcept>

namespace korvelin::reference {
namespace {

constexpr uint16_t WINDOW_SIZE = 2048;
constexpr uint16_t MAX_MATCH = 60;
// Agreements of 1 or 2 bytes are coded as literals, so match lengths run from 3 to 60.
constexpr int MATCH_THRESHOLD = 2;
constexpr uint16_t TEXT_SIZE = WINDOW_SIZE + MAX_MATCH - 1;  // 2107: the ring and its copy area
// One past the last ring position. left_ and parent_ have a spare slot for it, so parent_ can be
// written through an absent child without a test.
constexpr uint16_t NO_NODE = WINDOW_SIZE;
constexpr uint16_t TREE_HEADS = WINDOW_SIZE + 1;  // right[2049 + b] holds the tree of first byte b

constexpr uint16_t SYMBOL_COUNT = 315;
constexpr uint16_t NODE_COUNT = 2 * SYMBOL_COUNT - 1;
constexpr uint16_t ROOT_NODE = NODE_COUNT - 1;
constexpr uint16_t FREQ_LIMIT = 0x8000;
constexpr uint16_t END_SYMBOL = 256;
constexpr uint16_t LENGTH_OFFSET = 254;  // symbol = match length + 254

constexpr uint8_t RECORD_MASK = 0x7F;  // records of 128 bytes
constexpr uint8_t PAD_BYTE = 0x1A;
constexpr std::size_t STAMP_LIMIT = 80;

constexpr int END_OF_INPUT = -1;

// Hands out the input a byte at a time and sums what it hands out.
class InputChannel {
 public:
  explicit InputChannel(std::span<const uint8_t> input) : input_(input) {}

  int read_byte() {
    if (next_ >= input_.size()) return END_OF_INPUT;
    const uint8_t c = input_[next_++];
    checksum_ = static_cast<uint16_t>(checksum_ + c);
    return c;
  }
  uint16_t checksum() const { return checksum_; }

 private:
  std::span<const uint8_t> input_;
  std::size_t next_ = 0;
  uint16_t checksum_ = 0;
};

// Takes every byte of the file and counts them modulo the record size.
class OutputChannel {
 public:
  void write_byte(uint8_t b) {
    bytes_.push_back(b);
    record_counter_ = static_cast<uint8_t>((record_counter_ + 1) & RECORD_MASK);
  }
  uint8_t record_counter() const { return record_counter_; }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t record_counter_ = 0;
};

void write_header(OutputChannel& out, std::string_view stored_name, std::span<const std::string_view> arguments) {
  out.write_byte(0x76);
  out.write_byte(0xFD);
  for (const char c : stored_name) out.write_byte(static_cast<uint8_t>(c));

  // Joined before the search, so a stamp may spread over several arguments: "[v1" and "beta]" give
  // "[v1 beta]". The limit of 80 also counts what stands before the bracket.
  std::string joined;
  bool full = false;
  for (std::size_t a = 0; a < arguments.size() && !full; ++a) {
    if (a > 0) {
      joined += ' ';
      full = joined.size() >= STAMP_LIMIT;
    }
    for (std::size_t k = 0; k < arguments[a].size() && !full; ++k) {
      joined += arguments[a][k];
      full = joined.size() >= STAMP_LIMIT;
    }
  }

  const std::size_t open = joined.find('[');
  if (open != std::string::npos) {
    out.write_byte('[');
    // Stops at the first ']' or at the end of the text. The closing bracket is written either way,
    // so a stamp cut by the limit is still closed.
    for (std::size_t k = open + 1; k < joined.size() && joined[k] != ']'; ++k) {
      out.write_byte(static_cast<uint8_t>(joined[k]));
    }
    out.write_byte(']');
  }

  for (const uint8_t b : {0x00, 0x20, 0x20, 0x00, 0x05}) out.write_byte(b);
}

// The padding follows from the count of bytes written so far, header included; a file that ends on
// a record border gets none.
void write_trailer(OutputChannel& out, uint16_t checksum) {
  out.write_byte(static_cast<uint8_t>(checksum & 0xFF));
  out.write_byte(static_cast<uint8_t>(checksum >> 8));
  while (out.record_counter() != 0) out.write_byte(PAD_BYTE);
}

std::array<PositionCodeEntry, 64> build_position_code() {
  // How many of the 64 entries, in order of h, have each code length.
  constexpr struct {
    uint8_t length;
    uint8_t entries;
  } groups[] = {{3, 1}, {4, 3}, {5, 8}, {6, 12}, {7, 24}, {8, 16}};
  std::array<PositionCodeEntry, 64> table{};
  unsigned h = 0;
  unsigned code = 0;
  unsigned previous_length = 0;
  for (const auto& group : groups) {
    for (unsigned e = 0; e < group.entries; ++e, ++h) {
      // The next code is one higher and, if longer, also shifted left. From h = 11 with 10001, the
      // step to h = 12 gives (17 + 1) << 1 = 36, or 100100, which is stored left-aligned as 0x90.
      if (h > 0) code = (code + 1) << (group.length - previous_length);
      previous_length = group.length;
      table[h].length = group.length;
      table[h].code_byte = static_cast<uint8_t>(code << (8 - group.length));
    }
  }
  return table;
}

// The whole encoder context of one stream: bit writer, adaptive coder, match
// finder and window, all starting zeroed.
class Model {
 public:
  Model(InputChannel& in, OutputChannel& out) : in_(in), out_(out) {}

  // --- Bit writer ---

  void reset_bits() { bit_buffer_ = 1; }

  // Writes the top `count` bits of value, highest first. The 1 that starts the buffer moves up
  // with the bits and reaches 0x100 after eight of them: 0x8A00 with a count of 8 makes the buffer
  // 0x18A, and 0x8A goes out.
  void put_bits(int count, uint16_t value) {
    for (int n = 0; n < count; ++n) {
      bit_buffer_ = static_cast<uint16_t>((bit_buffer_ << 1) | (value >> 15));
      value = static_cast<uint16_t>(value << 1);
      if (bit_buffer_ & 0x100) {
        out_.write_byte(static_cast<uint8_t>(bit_buffer_ & 0xFF));
        bit_buffer_ = 1;
      }
    }
  }

  // Seven zeros complete a byte that holds at least one bit; with no bits waiting they stay short
  // of a byte, and nothing is written.
  void flush_bits() { put_bits(7, 0); }

  // --- Adaptive coder ---

  void init_coder() {
    // Leaves take positions 0 to 314. A son of 629 or more marks a leaf, and its parent link is
    // filed under that same value.
    for (uint16_t i = 0; i < SYMBOL_COUNT; ++i) {
      freq_[i] = 1;
      son_[i] = static_cast<uint16_t>(i + NODE_COUNT);
      parent_of_[i + NODE_COUNT] = i;
    }
    uint16_t i = 0;
    // Inner nodes pair up the positions from the bottom: 315 gets 0 and 1, and the root, 628, gets
    // 626 and 627.
    for (uint16_t j = SYMBOL_COUNT; j <= ROOT_NODE; ++j) {
      freq_[j] = static_cast<uint16_t>(freq_[i] + freq_[i + 1]);
      son_[j] = i;
      parent_of_[i] = parent_of_[i + 1] = j;
      i = static_cast<uint16_t>(i + 2);
    }
    // Larger than the limit of 0x8000, this stops the search for a higher position in update_tree
    // just past the root.
    freq_[NODE_COUNT] = 0xFFFF;
    // Parents lie above their children, so position 0 is never a parent and can end the climb in
    // update_tree.
    parent_of_[ROOT_NODE] = 0;
  }

  // The positions on the path from the symbol's leaf up to, not including, the root.
  std::vector<uint16_t> path_of(uint16_t s) const {
    std::vector<uint16_t> path;
    for (uint16_t k = parent_of_[s + NODE_COUNT]; k != ROOT_NODE; k = parent_of_[k]) path.push_back(k);
    return path;
  }

  void encode_symbol(uint16_t s) {
    steps_.push_back({s, -1});
    const std::vector<uint16_t> path = path_of(s);
    if (path.size() > longest_code_) longest_code_ = path.size();
    if (path.size() <= 16) {
      uint16_t code = 0;
      // The path starts at the leaf, but the bit nearest the root goes out first, so earlier bits
      // are shifted down. Symbol 256 in a fresh tree has parities 0, 1, 0, 1, 0, 0, 0, 1 and
      // becomes 0x8A00.
      for (const uint16_t k : path) {
        code = static_cast<uint16_t>(code >> 1);
        if (k & 1) code = static_cast<uint16_t>(code | 0x8000);
      }
      put_bits(static_cast<int>(path.size()), code);
    } else {
      // Too long for one 16-bit value: the same bits, root end first, one at a time.
      for (std::size_t n = path.size(); n-- > 0;) put_bits(1, (path[n] & 1) ? 0x8000 : 0);
    }
    update_tree(s);
  }

  void update_tree(uint16_t s) {
    // Done before counting, so the root never exceeds 0x8000 and the 16-bit counts cannot
    // overflow.
    if (freq_[ROOT_NODE] == FREQ_LIMIT) rebuild_tree();
    uint16_t c = parent_of_[s + NODE_COUNT];
    do {
      freq_[c] = static_cast<uint16_t>(freq_[c] + 1);
      const uint16_t k = freq_[c];
      // A count that passes its neighbour's breaks the sorted order. The node trades places with
      // the last one whose count is still smaller, and the climb goes on from the new place.
      if (freq_[c + 1] < k) {
        uint16_t l = static_cast<uint16_t>(c + 1);
        while (freq_[l + 1] < k) ++l;
        freq_[c] = freq_[l];
        freq_[l] = k;
        const uint16_t i = son_[c];
        parent_of_[i] = l;
        // The children of an inner node sit side by side, so both get the new parent; a leaf has a
        // single link.
        if (i < NODE_COUNT) parent_of_[i + 1] = l;
        const uint16_t j = son_[l];
        son_[l] = i;
        parent_of_[j] = c;
        if (j < NODE_COUNT) parent_of_[j + 1] = c;
        son_[c] = j;
        c = l;
      }
      c = parent_of_[c];
    } while (c != 0);
  }

  void rebuild_tree() {
    uint16_t j = 0;
    // Packs the leaves into positions 0 to 314 in their old order, with counts halved upwards so
    // that 1 stays 1. j does not pass i, so no unread entry is overwritten.
    for (uint16_t i = 0; i < NODE_COUNT; ++i) {
      if (son_[i] >= NODE_COUNT) {
        freq_[j] = static_cast<uint16_t>((freq_[i] + 1u) / 2u);
        son_[j] = son_[i];
        ++j;
      }
    }

    uint16_t i = 0;
    for (j = SYMBOL_COUNT; j < NODE_COUNT; ++j) {
      const uint16_t f = static_cast<uint16_t>(freq_[i] + freq_[i + 1]);
      // Finds the place behind the nodes with a count of at most f. Both children have such
      // counts, so the search ends above them and the shift leaves them where son_ says they are.
      int k = j - 1;
      while (freq_[k] > f) --k;
      ++k;
      for (int m = j; m > k; --m) {
        freq_[m] = freq_[m - 1];
        son_[m] = son_[m - 1];
      }
      freq_[k] = f;
      son_[k] = i;
      i = static_cast<uint16_t>(i + 2);
    }

    // Parent links come last, as the insertions above still move nodes.
    for (uint16_t p = 0; p < NODE_COUNT; ++p) {
      const uint16_t k = son_[p];
      if (k >= NODE_COUNT) {
        parent_of_[k] = p;
      } else {
        parent_of_[k] = parent_of_[k + 1] = p;
      }
    }
  }

  // --- Position code ---

  void encode_distance(uint16_t d) {
    // Fills in the step that encode_symbol has just added, so the two calls must follow each
    // other. Distance 35 gives h = 1 and low bits 3, written as 0010 and 00011.
    steps_.back().distance = d;
    const unsigned h = d >> 5;
    put_bits(position_code_[h].length, static_cast<uint16_t>(position_code_[h].code_byte << 8));
    put_bits(5, static_cast<uint16_t>((d & 0x1F) << 11));
  }

  // --- Match finder ---

  void init_trees() {
    for (uint16_t i = TREE_HEADS; i < TREE_HEADS + 256; ++i) right_[i] = NO_NODE;
    // A parent of NO_NODE means that the position is in no tree, which delete_string tests first.
    for (uint16_t i = 0; i < WINDOW_SIZE; ++i) parent_[i] = NO_NODE;
  }

  void insert_string(uint16_t r) {
    // Starts the descent to the right, since the tree heads exist in right_ alone.
    int cmp = 1;
    uint16_t p = static_cast<uint16_t>(TREE_HEADS + text_[r]);
    right_[r] = left_[r] = NO_NODE;
    match_length_ = 0;
    for (;;) {
      if (cmp >= 0) {
        if (right_[p] == NO_NODE) {
          right_[p] = r;
          parent_[r] = p;
          return;
        }
        p = right_[p];
      } else {
        if (left_[p] == NO_NODE) {
          left_[p] = r;
          parent_[r] = p;
          return;
        }
        p = left_[p];
      }

      // The tree was chosen by the first byte, so comparing starts at the second. It reads up to
      // 59 bytes past r, which the copy area behind the ring allows without wrapping.
      int i = 1;
      for (; i < MAX_MATCH; ++i) {
        cmp = text_[r + i] - text_[p + i];
        if (cmp != 0) break;
      }

      if (i > MATCH_THRESHOLD) {
        // The mask handles the wrap, and the 1 taken off lets 0 mean the byte before: r = 5 and p
        // = 2046 are 7 apart and give 6.
        const uint16_t d = static_cast<uint16_t>(((r - p) & (WINDOW_SIZE - 1)) - 1);
        if (i > match_length_) {
          match_distance_ = d;
          match_length_ = static_cast<int16_t>(i);
          if (i >= MAX_MATCH) break;
        } else if (i == match_length_) {
          if (d < match_distance_) match_distance_ = d;
        }
      }
    }

    // A 60-byte agreement: r takes p's place in the tree.
    parent_[r] = parent_[p];
    left_[r] = left_[p];
    right_[r] = right_[p];
    parent_[left_[p]] = r;
    parent_[right_[p]] = r;
    if (right_[parent_[p]] == p) {
      right_[parent_[p]] = r;
    } else {
      left_[parent_[p]] = r;
    }
    // p has left the tree, so a later delete_string(p) returns at once.
    parent_[p] = NO_NODE;
  }

  void delete_string(uint16_t p) {
    if (parent_[p] == NO_NODE) return;
    uint16_t q;
    if (right_[p] == NO_NODE) {
      q = left_[p];
    } else if (left_[p] == NO_NODE) {
      q = right_[p];
    } else {
      q = left_[p];
      // With two children, the rightmost node of the left subtree replaces p. It has no right
      // child, so its left subtree can move up into its old place.
      if (right_[q] != NO_NODE) {
        do {
          q = right_[q];
        } while (right_[q] != NO_NODE);
        right_[parent_[q]] = left_[q];
        parent_[left_[q]] = parent_[q];
        left_[q] = left_[p];
        parent_[left_[p]] = q;
      }
      right_[q] = right_[p];
      parent_[right_[p]] = q;
    }
    parent_[q] = parent_[p];
    if (right_[parent_[p]] == p) {
      right_[parent_[p]] = q;
    } else {
      left_[parent_[p]] = q;
    }
    parent_[p] = NO_NODE;
  }

  // --- Encoder loop ---

  void compress_stream() {
    reset_bits();
    init_coder();
    init_trees();

    uint16_t s = 0;
    // r is the next byte to code and s the slot to refill, 60 ahead of r: 1988 + 60 = 2048, which
    // wraps to 0.
    uint16_t r = WINDOW_SIZE - MAX_MATCH;
    for (uint16_t k = 0; k < r; ++k) text_[k] = ' ';

    int len = 0;
    for (; len < MAX_MATCH; ++len) {
      const int c = in_.read_byte();
      if (c == END_OF_INPUT) break;
      text_[r + len] = static_cast<uint8_t>(c);
    }

    // Strings that start in the blanks go in first, so that leading blanks in the input find
    // matches. r must come last, since its search leaves the match that the loop codes first.
    for (uint16_t i = 1; i <= MAX_MATCH; ++i) insert_string(static_cast<uint16_t>(r - i));
    insert_string(r);

    do {
      // Bytes past the end of the input are not data, so a match must not run into them.
      if (match_length_ > len) match_length_ = static_cast<int16_t>(len);
      if (match_length_ <= MATCH_THRESHOLD) {
        match_length_ = 1;
        encode_symbol(text_[r]);
      } else {
        encode_symbol(static_cast<uint16_t>(match_length_ + LENGTH_OFFSET));
        encode_distance(match_distance_);
      }
      // insert_string below overwrites match_length_, so the number of bytes to move on is saved.
      const int last = match_length_;

      int i = 0;
      for (; i < last; ++i) {
        const int c = in_.read_byte();
        if (c == END_OF_INPUT) break;
        delete_string(s);
        text_[s] = static_cast<uint8_t>(c);
        if (s < MAX_MATCH - 1) text_[s + WINDOW_SIZE] = static_cast<uint8_t>(c);
        s = static_cast<uint16_t>((s + 1) & (WINDOW_SIZE - 1));
        r = static_cast<uint16_t>((r + 1) & (WINDOW_SIZE - 1));
        insert_string(r);
      }
      // The input has ended: the window still slides over the coded bytes, but with nothing to
      // refill it len shrinks.
      while (i < last) {
        ++i;
        delete_string(s);
        s = static_cast<uint16_t>((s + 1) & (WINDOW_SIZE - 1));
        r = static_cast<uint16_t>((r + 1) & (WINDOW_SIZE - 1));
        --len;
        if (len != 0) insert_string(r);
      }
    } while (len > 0);

    encode_symbol(END_SYMBOL);
    flush_bits();
  }

  std::vector<Step>& steps() { return steps_; }
  std::size_t longest_code() const { return longest_code_; }

 private:
  InputChannel& in_;
  OutputChannel& out_;

  uint16_t bit_buffer_ = 0;

  std::array<uint16_t, NODE_COUNT + 1> freq_{};
  std::array<uint16_t, NODE_COUNT> son_{};
  std::array<uint16_t, NODE_COUNT + SYMBOL_COUNT> parent_of_{};

  const std::array<PositionCodeEntry, 64> position_code_ = build_position_code();

  std::array<uint8_t, TEXT_SIZE> text_{};
  std::array<uint16_t, WINDOW_SIZE + 1> left_{};
  std::array<uint16_t, TREE_HEADS + 256> right_{};
  std::array<uint16_t, WINDOW_SIZE + 1> parent_{};
  int16_t match_length_ = 0;
  uint16_t match_distance_ = 0;

  std::vector<Step> steps_;
  std::size_t longest_code_ = 0;
};

}  // namespace

Encoded encode(std::span<const uint8_t> input) {
  InputChannel in(input);
  OutputChannel out;
  // About 20 KB of tables: on the heap, not the caller's stack.
  const auto model = std::make_unique<Model>(in, out);
  model->compress_stream();
  return {std::move(out.bytes()), std::move(model->steps()), in.checksum(), model->longest_code()};
}

Encoded code_literals(std::span<const uint8_t> literals) {
  InputChannel in(literals);
  OutputChannel out;
  const auto model = std::make_unique<Model>(in, out);
  // No search trees are set up, as no match is looked for. Empty input gives the end symbol alone,
  // the single byte 0x8A.
  model->reset_bits();
  model->init_coder();
  for (int c = in.read_byte(); c != END_OF_INPUT; c = in.read_byte()) model->encode_symbol(static_cast<uint16_t>(c));
  model->encode_symbol(END_SYMBOL);
  model->flush_bits();
  return {std::move(out.bytes()), std::move(model->steps()), in.checksum(), model->longest_code()};
}

std::vector<uint8_t> header(std::string_view stored_name, std::span<const std::string_view> stamp_arguments) {
  OutputChannel out;
  write_header(out, stored_name, stamp_arguments);
  return std::move(out.bytes());
}

std::vector<uint8_t> pack_file(std::span<const uint8_t> input, std::string_view stored_name,
                               std::span<const std::string_view> stamp_arguments) {
  // compress_stream codes a symbol before it tests for the end, so it needs at least one byte.
  if (input.empty()) throw std::invalid_argument("the packer refuses an empty input");
  if (input.size() >= 2 && input[0] == 0x76 && input[1] >= 0xFD) {
    throw std::invalid_argument("the packer refuses an input that is already packed");
  }
  InputChannel in(input);
  OutputChannel out;
  write_header(out, stored_name, stamp_arguments);
  const auto model = std::make_unique<Model>(in, out);
  model->compress_stream();
  // The checksum grows while compress_stream reads, so it must not be fetched earlier.
  write_trailer(out, in.checksum());
  return std::move(out.bytes());
}

std::string starting_code(uint16_t symbol) {
  InputChannel in({});
  OutputChannel out;
  const auto model = std::make_unique<Model>(in, out);
  model->init_coder();
  std::string code;
  // The path runs from leaf to root, so each bit goes in front of the earlier ones; symbol 256
  // gives 10001010.
  for (const uint16_t k : model->path_of(symbol)) code.insert(code.begin(), (k & 1) ? '1' : '0');
  return code;
}

std::array<PositionCodeEntry, 64> position_code_table() { return build_position_code(); }

}  // namespace korvelin::reference
