#include "lzh/encoder.hpp"

namespace korvelin::lzh {

void Encoder::compress_stream() {
  bits_.reset();
  coder_.init_coder();
  finder_.init_trees();
  auto& text = finder_.text;

  unsigned s = 0;
  unsigned r = FIRST_POSITION;
  // Only the ring before r is blank: the bytes after it, copy area included,
  // stay zero until input lands there, and they decide some matches.
  for (unsigned i = 0; i < FIRST_POSITION; ++i) text[i] = BLANK;

  int len = 0;
  for (; len < static_cast<int>(MAX_MATCH); ++len) {
    const int c = in_.read_byte();
    if (c == InputChannel::END_OF_INPUT) break;
    finder_.store(FIRST_POSITION + static_cast<unsigned>(len), static_cast<std::uint8_t>(c));
  }
  finder_.place_run_before(r);
  finder_.insert_string(r);

  do {
    if (finder_.match_length > len) finder_.match_length = static_cast<std::int16_t>(len);
    if (finder_.match_length <= static_cast<int>(MATCH_THRESHOLD)) {
      finder_.match_length = 1;
      encode_symbol(text[r]);
    } else {
      encode_symbol(static_cast<unsigned>(finder_.match_length) + LENGTH_SYMBOL_BASE);
      encode_distance(finder_.match_distance);
    }
    const int last = finder_.match_length;

    // Only the last insertion of a step is asked for its match: it is the
    // one offered for the next step. (len never reaches 0 before the last.)
    int i = 0;
    for (; i < last; ++i) {
      const int c = in_.read_byte();
      if (c == InputChannel::END_OF_INPUT) break;
      finder_.delete_string(s);
      finder_.store(s, static_cast<std::uint8_t>(c));
      s = (s + 1) & (WINDOW_SIZE - 1);
      r = (r + 1) & (WINDOW_SIZE - 1);
      if (i + 1 < last) {
        finder_.place_string(r);
      } else {
        finder_.insert_string(r);
      }
    }
    if (i < last) [[unlikely]] {
      drain(s, r, len, last - i);
    }
  } while (len > 0);

  encode_symbol(END_SYMBOL);
  bits_.flush_bits();
}

// Past the end of the input the look-ahead drains: `steps` more positions
// leave the window without a new byte each. Rare, so kept out of line.
void Encoder::drain(unsigned& s, unsigned& r, int& len, int steps) {
  while (steps-- > 0) {
    finder_.delete_string(s);
    s = (s + 1) & (WINDOW_SIZE - 1);
    r = (r + 1) & (WINDOW_SIZE - 1);
    if (--len == 0) continue;
    if (steps > 0) {
      finder_.place_string(r);
    } else {
      finder_.insert_string(r);
    }
  }
}

}  // namespace korvelin::lzh
