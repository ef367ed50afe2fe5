/*
 * Slides the ring over a step's remaining positions once input ends, deleting before inserting.
 */
#include "lzh/parse.hpp"

namespace korvelin::lzh {

Match drain(MatchFinder& finder, ParsePosition& at, unsigned steps, Match match) {
  while (steps-- > 0) {
    finder.delete_string(at.oldest);
    at.oldest = (at.oldest + 1) & WINDOW_MASK;
    at.current = (at.current + 1) & WINDOW_MASK;
    // With look_ahead 1 and steps 2, one string is deleted and none inserted.
    if (--at.look_ahead == 0) break;
    if (steps > 0) {
      finder.place_string(at.current);
    } else {
      match = finder.insert_string(at.current);
    }
  }
  return match;
}

}  // namespace korvelin::lzh
