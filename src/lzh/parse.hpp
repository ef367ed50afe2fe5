// The parse: which literals and matches the encoded stream is made of.
//
// Starts the window as every stream starts it (FIRST_POSITION blanks before
// the first input byte, the rest zero), then at each position takes the
// match the finder offers for it, clipped to the bytes left, or a literal
// when no match is longer than MATCH_THRESHOLD; and moves on past what it
// took, each byte that enters the window taking the place of the oldest.
// Greedy on purpose: the choice of step is part of the format's bits, so
// a better parse would be another stream.
//
// The choice is kept apart from the coding of each step: the encoder loop
// codes them as they come, and a benchmark can run the finder's share alone.
//
// What must hold: the window and the trees change only here and in the
// finder, and exactly as the steps below say: after the input ends, the
// look-ahead drains without new bytes and the window is never refilled,
// since the bytes left there still decide which candidate wins.
#pragma once

#include <cstdint>

#include "io/input_channel.hpp"
#include "lzh/format.hpp"
#include "lzh/match_finder.hpp"

namespace korvelin::lzh {

// Where the parse stands in the ring.
struct ParsePosition {
  unsigned oldest = 0;                // the ring position whose byte is replaced next
  unsigned current = FIRST_POSITION;  // where the next step starts
  unsigned look_ahead = 0;            // input bytes from `current` on not coded yet
};

// Past the end of the input the look-ahead drains: `steps` more positions
// leave the window without a new byte each, and the last one still in the
// look-ahead is asked for its match (`match` is kept when there is none).
// Rare, so out of line: inlined, it cost the loop registers.
Match drain(MatchFinder& finder, ParsePosition& at, unsigned steps, Match match);

// Parses the whole input from `in` with `finder`, handing each step to
// `steps`: steps.literal(byte) or steps.match(length, distance), in order.
// Returns false, with the steps so far handed out, when the input stopped
// early (InputChannel::stopped_early): the stream must then not be ended.
// Precondition: `finder` is fresh or its window may be overwritten, and
// `in` is at the first input byte.
template <class Steps>
bool parse_stream(InputChannel& in, MatchFinder& finder, Steps& steps) {
  finder.init_trees();
  auto& text = finder.text;
  // Only the ring before the first position is blank: the bytes after it,
  // copy area included, stay zero until input lands there, and they decide
  // some matches.
  for (unsigned i = 0; i < FIRST_POSITION; ++i) text[i] = BLANK;

  unsigned oldest = 0;
  unsigned current = FIRST_POSITION;
  unsigned look_ahead = 0;
  for (; look_ahead < MAX_MATCH; ++look_ahead) {
    const int c = in.read_byte();
    if (c == InputChannel::END_OF_INPUT) break;
    finder.store(FIRST_POSITION + look_ahead, static_cast<std::uint8_t>(c));
  }
  if (in.stopped_early()) return false;
  finder.place_run_before(current);
  Match match = finder.insert_string(current);

  do {
    unsigned taken = match.length < look_ahead ? match.length : look_ahead;
    if (taken <= MATCH_THRESHOLD) {
      taken = 1;
      steps.literal(text[current]);
    } else {
      steps.match(taken, match.distance);
    }

    // Only the last insertion of a step is asked for its match: it is the
    // one offered for the next step. (look_ahead never reaches 0 before it.)
    unsigned moved = 0;
    for (; moved < taken; ++moved) {
      const int c = in.read_byte();
      if (c == InputChannel::END_OF_INPUT) break;
      finder.delete_string(oldest);
      finder.store(oldest, static_cast<std::uint8_t>(c));
      oldest = (oldest + 1) & WINDOW_MASK;
      current = (current + 1) & WINDOW_MASK;
      if (moved + 1 < taken) {
        finder.place_string(current);
      } else {
        match = finder.insert_string(current);
      }
    }
    if (moved < taken) [[unlikely]] {
      if (in.stopped_early()) return false;
      ParsePosition at{oldest, current, look_ahead};
      match = drain(finder, at, taken - moved, match);
      oldest = at.oldest;
      current = at.current;
      look_ahead = at.look_ahead;
    }
  } while (look_ahead > 0);
  return true;
}

}  // namespace korvelin::lzh
