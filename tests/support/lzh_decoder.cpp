// Test-side reader of packed LZH files. It decodes bit by bit, reads nothing
// outside the span it is given, and ends every loop on a consumed bit or the
// output limit, so that garbage input gives an error rather than a crash.
#include "support/lzh_decoder.hpp"

#include <algorithm>
#include <cstdio>

namespace korvelin::test {
namespace {

constexpr uint16_t END_SYMBOL = 256;
constexpr uint16_t LENGTH_OFFSET = 254;  // symbol = match length + 254
constexpr std::size_t RING_SIZE = 2048;
constexpr std::size_t LEADING_BLANKS = 1988;
constexpr uint8_t BLANK = 0x20;
constexpr std::size_t RECORD_SIZE = 128;
constexpr uint8_t PAD_BYTE = 0x1A;
constexpr std::size_t MIN_LABEL = 4;
constexpr std::size_t MAX_LABEL = 93;  // a 12-byte name and an 81-byte stamp field

std::string hex_byte(uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
  return text;
}

class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool next(uint8_t& bit) {
    if (position_ / 8 >= bytes_.size()) {
      return false;
    }
    bit = static_cast<uint8_t>((bytes_[position_ / 8] >> (7 - position_ % 8)) & 1u);
    ++position_;
    return true;
  }

  bool next_bits(unsigned count, uint16_t& value) {
    value = 0;
    for (unsigned i = 0; i < count; ++i) {
      uint8_t bit = 0;
      if (!next(bit)) {
        return false;
      }
      value = static_cast<uint16_t>((value << 1) | bit);
    }
    return true;
  }

  std::size_t position() const { return position_; }
  std::size_t bytes_started() const { return (position_ + 7) / 8; }

  // The bits after the current one in the byte being read.
  bool rest_of_byte_is_zero() const {
    if (position_ % 8 == 0) {
      return true;
    }
    const auto mask = static_cast<uint8_t>(0xFFu >> (position_ % 8));
    return (bytes_[position_ / 8] & mask) == 0;
  }

 private:
  std::span<const uint8_t> bytes_;
  std::size_t position_ = 0;
};

bool decode_symbol(BitReader& in, const AdaptiveTree& tree, uint16_t& symbol) {
  uint16_t c = tree.son(AdaptiveTree::ROOT_NODE);
  while (c < AdaptiveTree::NODE_COUNT) {
    uint8_t bit = 0;
    if (!in.next(bit)) {
      return false;
    }
    c = tree.son(static_cast<uint16_t>(c + bit));
  }
  symbol = static_cast<uint16_t>(c - AdaptiveTree::NODE_COUNT);
  return true;
}

bool decode_distance(BitReader& in, const std::array<PositionCode, 64>& table, uint16_t& distance) {
  uint16_t code = 0;
  for (uint8_t length = 1; length <= 8; ++length) {
    uint8_t bit = 0;
    if (!in.next(bit)) {
      return false;
    }
    code = static_cast<uint16_t>((code << 1) | bit);
    const auto entry = std::find_if(table.begin(), table.end(), [&](const PositionCode& e) {
      return e.length == length && e.bits == code;
    });
    if (entry != table.end()) {
      uint16_t low = 0;
      if (!in.next_bits(5, low)) {
        return false;
      }
      distance = static_cast<uint16_t>(((entry - table.begin()) << 5) | low);
      return true;
    }
  }
  return false;  // unreachable: every 8-bit prefix is a code
}

// The 1988 blanks before the data and every decoded byte, seen through a 2048-byte ring.
class Window {
 public:
  Window() { ring_.fill(BLANK); }

  void put(uint8_t byte) {
    ring_[position_] = byte;
    position_ = (position_ + 1) % RING_SIZE;
    ++written_;
  }

  bool reaches(uint16_t distance) const { return distance + 1u <= LEADING_BLANKS + written_; }

  uint8_t back(uint16_t distance) const { return ring_[(position_ + RING_SIZE - distance - 1u) % RING_SIZE]; }

 private:
  std::array<uint8_t, RING_SIZE> ring_{};
  std::size_t position_ = LEADING_BLANKS;
  std::size_t written_ = 0;
};

std::string at_bit(const BitReader& in) { return " at bit " + std::to_string(in.position()); }

// Decodes one match after its length symbol; false with result.error set on a fault.
bool decode_match(BitReader& in, uint16_t length, Window& window, std::size_t max_output,
                  StreamResult& result) {
  static const std::array<PositionCode, 64> table = position_code_table();
  uint16_t distance = 0;
  if (!decode_distance(in, table, distance)) {
    result.error = "truncated stream: match distance cut off" + at_bit(in);
    return false;
  }
  result.tokens.push_back({Token::Match, 0, length, distance});
  if (!window.reaches(distance)) {
    result.error = "match distance " + std::to_string(distance) + " reaches before the start of the window" +
                   at_bit(in);
    return false;
  }
  if (length > max_output - result.data.size()) {
    result.error = "output limit of " + std::to_string(max_output) + " bytes exceeded";
    return false;
  }
  for (uint16_t i = 0; i < length; ++i) {  // byte by byte: the source may overlap the bytes being written
    const uint8_t byte = window.back(distance);
    window.put(byte);
    result.data.push_back(byte);
  }
  return true;
}

bool decode_literal(uint8_t byte, Window& window, std::size_t max_output, StreamResult& result) {
  result.tokens.push_back({Token::Literal, byte, 0, 0});
  if (result.data.size() >= max_output) {
    result.error = "output limit of " + std::to_string(max_output) + " bytes exceeded";
    return false;
  }
  window.put(byte);
  result.data.push_back(byte);
  return true;
}

uint16_t sum16(const std::vector<uint8_t>& data) {
  uint16_t sum = 0;
  for (uint8_t byte : data) {
    sum = static_cast<uint16_t>(sum + byte);
  }
  return sum;
}

// Finds the label's terminator; false with file.error set when the label is malformed.
bool read_label(std::span<const uint8_t> bytes, DecodedFile& file, std::size_t& terminator) {
  const std::size_t search_end = std::min(bytes.size(), 2 + MAX_LABEL + 1);
  const auto zero = std::find(bytes.begin() + 2, bytes.begin() + static_cast<std::ptrdiff_t>(search_end), 0);
  if (zero == bytes.begin() + static_cast<std::ptrdiff_t>(search_end)) {
    file.error = "no 0x00 ending the label within " + std::to_string(MAX_LABEL) + " bytes";
    return false;
  }
  terminator = static_cast<std::size_t>(zero - bytes.begin());
  file.label.assign(bytes.begin() + 2, zero);
  if (file.label.size() < MIN_LABEL) {
    file.error = "label of " + std::to_string(file.label.size()) + " bytes is shorter than " +
                 std::to_string(MIN_LABEL);
    return false;
  }
  return true;
}

bool check_fixed_bytes(std::span<const uint8_t> bytes, std::size_t start, DecodedFile& file) {
  static constexpr std::array<uint8_t, 4> FIXED{0x20, 0x20, 0x00, 0x05};
  if (bytes.size() - start < FIXED.size()) {
    file.error = "file ends inside the fixed bytes 20 20 00 05 after the label";
    return false;
  }
  for (std::size_t i = 0; i < FIXED.size(); ++i) {
    if (bytes[start + i] != FIXED[i]) {
      file.error = "fixed byte at offset " + std::to_string(start + i) + " is " + hex_byte(bytes[start + i]) +
                   ", not " + hex_byte(FIXED[i]) + " (expected 20 20 00 05 after the label)";
      return false;
    }
  }
  return true;
}

bool check_trailer(std::span<const uint8_t> bytes, std::size_t start, DecodedFile& file) {
  if (bytes.size() - start < 2) {
    file.error = "file ends before the checksum";
    return false;
  }
  file.stored_checksum = static_cast<uint16_t>(bytes[start] | (bytes[start + 1] << 8));
  file.computed_checksum = sum16(file.stream.data);
  if (file.stored_checksum != file.computed_checksum) {
    file.error = "checksum mismatch: stored " + std::to_string(file.stored_checksum) + ", decoded data sums to " +
                 std::to_string(file.computed_checksum);
    return false;
  }
  const std::size_t filler_start = start + 2;
  file.padding = bytes.size() - filler_start;
  for (std::size_t i = filler_start; i < bytes.size(); ++i) {
    if (bytes[i] != PAD_BYTE) {
      file.error = "filler byte at offset " + std::to_string(i) + " is " + hex_byte(bytes[i]) + ", not 0x1A";
      return false;
    }
  }
  if (file.padding >= RECORD_SIZE) {
    file.error = std::to_string(file.padding) + " filler bytes, more than 127";
    return false;
  }
  if (bytes.size() % RECORD_SIZE != 0) {
    file.error = "file length " + std::to_string(bytes.size()) + " is not a multiple of 128";
    return false;
  }
  return true;
}

}  // namespace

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
        code = (code + 1) << (length - previous_length);
      }
      previous_length = length;
      table[h++] = {static_cast<uint8_t>(length), static_cast<uint8_t>(code)};
    }
  }
  return table;
}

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
  parent_[ROOT_NODE] = 0;
}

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
    c = parent_[c];
  } while (c != 0);
}

void AdaptiveTree::rebuild() {
  uint16_t j = 0;
  for (uint16_t i = 0; i < NODE_COUNT; ++i) {
    if (son_[i] >= NODE_COUNT) {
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
    if (freq_[k] <= f) {
      ++k;
    }
    std::copy_backward(freq_.begin() + k, freq_.begin() + j, freq_.begin() + j + 1);
    std::copy_backward(son_.begin() + k, son_.begin() + j, son_.begin() + j + 1);
    freq_[k] = f;
    son_[k] = i;
  }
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
  for (uint16_t p = leaf_position(symbol); p != ROOT_NODE; p = parent_[p]) {
    reversed += (p & 1u) ? '1' : '0';
  }
  return {reversed.rbegin(), reversed.rend()};
}

StreamResult decode_stream(std::span<const uint8_t> stream, std::size_t max_output) {
  StreamResult result;
  BitReader in(stream);
  AdaptiveTree tree;
  Window window;
  for (;;) {
    uint16_t symbol = 0;
    if (!decode_symbol(in, tree, symbol)) {
      result.error = "truncated stream: no end symbol" + at_bit(in);
      result.bytes_used = in.bytes_started();
      return result;
    }
    tree.update(symbol);
    if (symbol == END_SYMBOL) {
      result.tokens.push_back({Token::End, 0, 0, 0});
      break;
    }
    const bool decoded =
        symbol < END_SYMBOL
            ? decode_literal(static_cast<uint8_t>(symbol), window, max_output, result)
            : decode_match(in, static_cast<uint16_t>(symbol - LENGTH_OFFSET), window, max_output, result);
    if (!decoded) {
      result.bytes_used = in.bytes_started();
      return result;
    }
  }
  result.bytes_used = in.bytes_started();
  if (!in.rest_of_byte_is_zero()) {
    result.error = "nonzero filler bits after the end symbol" + at_bit(in);
    return result;
  }
  result.ok = true;
  return result;
}

DecodedFile decode_file(std::span<const uint8_t> bytes, std::size_t max_output) {
  DecodedFile file;
  if (bytes.size() < 2 || bytes[0] != 0x76 || bytes[1] != 0xFD) {
    file.error = "bad signature: the file does not begin 76 FD";
    return file;
  }
  std::size_t terminator = 0;
  if (!read_label(bytes, file, terminator) || !check_fixed_bytes(bytes, terminator + 1, file)) {
    return file;
  }
  const std::size_t stream_start = terminator + 5;
  const std::size_t rest = bytes.size() - stream_start;
  // The checksum follows the stream, so the stream cannot use the last two bytes.
  file.stream = decode_stream(bytes.subspan(stream_start, rest - std::min<std::size_t>(rest, 2)), max_output);
  if (!file.stream.ok) {
    file.error = "stream at offset " + std::to_string(stream_start) + ": " + file.stream.error;
    return file;
  }
  if (!check_trailer(bytes, stream_start + file.stream.bytes_used, file)) {
    return file;
  }
  file.ok = true;
  return file;
}

}  // namespace korvelin::test
