#include "lzh/encoder.hpp"

#include <memory>

namespace korvelin::lzh {

void Encoder::reset() {
  // Built again in place: the tables are too large for a temporary on the stack.
  std::destroy_at(&coder_);
  std::construct_at(&coder_);
  std::destroy_at(&finder_);
  std::construct_at(&finder_);
  bits_.reset();
  parse_ = {};
  coder_ready_ = false;
  complete_ = false;
}

bool Encoder::encode_some(std::size_t step_limit) {
  if (!coder_ready_) {
    coder_ready_ = true;
    coder_.init_coder();
  }
  if (complete_) return true;
  if (!parse_some(in_, finder_, *this, parse_, step_limit)) return false;
  complete_ = true;
  if (in_.ending() == io::Ending::Cut) return true;
  coder_.encode_symbol(bits_, END_SYMBOL);
  bits_.flush_bits();
  return true;
}

}  // namespace korvelin::lzh
