/*
 * Resets the bit writer and tree before parsing; an early stop skips both end symbol and flush.
 */
#include "lzh/encoder.hpp"

#include "lzh/parse.hpp"

namespace korvelin::lzh {

bool Encoder::compress_stream() {
  bits_.reset();
  coder_.init_coder();
  if (!parse_stream(in_, finder_, *this)) return false;
  coder_.encode_symbol(bits_, END_SYMBOL);
  bits_.flush_bits();
  return true;
}

}  // namespace korvelin::lzh
