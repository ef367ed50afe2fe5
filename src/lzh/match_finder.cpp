#include "lzh/encoder.hpp"

namespace korvelin::lzh {

void MatchFinder::init_trees() {
  for (unsigned i = TREE_HEADS; i < TREE_HEADS + 256; ++i) child_[i][RIGHT] = next_[i] = NO_NODE;
  hint_for_ = NO_HINT;
  for (unsigned i = 0; i < WINDOW_SIZE; ++i) parent_[i] = NO_NODE;
}

}  // namespace korvelin::lzh
