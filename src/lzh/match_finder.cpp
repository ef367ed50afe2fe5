#include "lzh/match_finder.hpp"

namespace korvelin::lzh {

void MatchFinder::place_run_before(unsigned r) {
  place_string(r - 1);
  for (unsigned i = 2; i <= MAX_MATCH; ++i) {
    // The string at r - i + 1 was just placed (or took an equal one's
    // place), so it is in the tree.
    hint_ = static_cast<std::uint16_t>(r - i + 1);
    hint_agreement_ = i - 1;
    hint_for_ = static_cast<std::uint16_t>(r - i);
    place_string(r - i);
  }
}

}  // namespace korvelin::lzh
