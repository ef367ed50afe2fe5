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
// Resumable: `parse_some` runs steps until the next one would start at or
// past a limit the caller sets, and keeps where it stands in a small
// ParseState. A step reads at most MAX_MATCH bytes, so a caller that lets
// steps start only while MAX_MATCH bytes are buffered (or the input has
// ended) gets the same steps however the input arrives in pieces. The
// choice is kept apart from the coding of each step: the encoder loop codes
// them as they come, and a benchmark can run the finder's share alone.
//
// What must hold: the window and the trees change only here and in the
// finder, and exactly as the steps below say: after the input ends, the
// look-ahead drains without new bytes and the window is never refilled,
// since the bytes left there still decide which candidate wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "io/input_channel.hpp"
#include "lzh/format.hpp"
#include "lzh/match_finder.hpp"

namespace korvelin::lzh {

// Where the parse stands in the ring, between two calls.
struct ParsePosition {
  unsigned oldest = 0;                // the ring position whose byte is replaced next
  unsigned current = FIRST_POSITION;  // where the next step starts
  unsigned look_ahead = 0;            // input bytes from `current` on not coded yet
};

struct ParseState {
  ParsePosition at;
  Match match;           // what the finder offers for `current`
  bool started = false;  // the look-ahead has been filled once
};

// A limit for parse_some that lets every step run: the input has ended and
// the output has room for the rest of the stream.
inline constexpr std::size_t NO_STEP_LIMIT = std::numeric_limits<std::size_t>::max();

// Where the input lets steps start: anywhere once it is no longer open
// (ended, or cut), else only while MAX_MATCH bytes are buffered, since a
// step may read that many (the position itself, no step at all, when fewer
// are). Whoever feeds the parse bounds it by this, and by what the output
// has room for.
inline std::size_t input_step_limit(const io::InputChannel& in) {
  if (!in.is_open()) return NO_STEP_LIMIT;
  return in.buffered() >= MAX_MATCH ? in.end_position() - MAX_MATCH + 1 : in.position();
}

// Past the end of the input the look-ahead drains: `steps` more positions
// leave the window without a new byte each, and the last one still in the
// look-ahead is asked for its match (`match` is kept when there is none).
// Rare, so out of line: inlined, it cost the loop registers.
Match drain(MatchFinder& finder, ParsePosition& at, unsigned steps, Match match);

// Fills the look-ahead and offers the first match: what the first step of
// every stream starts from. False, with nothing coded, when steps may not
// start yet (the position is at the limit). An input cut short before the
// look-ahead was full leaves it empty: there is no step to code.
inline bool start_parse(io::InputChannel& in, MatchFinder& finder, ParseState& state, std::size_t step_limit) {
  // Filling the look-ahead reads as much as a step may.
  if (in.position() >= step_limit) return false;
  state.started = true;
  finder.init_trees();
  // Only the ring before the first position is blank: the bytes after it,
  // copy area included, stay zero until input lands there, and they decide
  // some matches.
  for (unsigned i = 0; i < FIRST_POSITION; ++i) finder.text[i] = BLANK;
  unsigned filled = 0;
  for (; filled < MAX_MATCH; ++filled) {
    const int c = in.read_byte();
    if (c == io::InputChannel::END_OF_INPUT) break;
    finder.store(FIRST_POSITION + filled, static_cast<std::uint8_t>(c));
  }
  state.at.look_ahead = filled;
  if (filled < MAX_MATCH && in.ending() == io::Ending::Cut) {
    state.at.look_ahead = 0;
    return true;
  }
  finder.place_run_before(state.at.current);
  state.match = finder.insert_string(state.at.current);
  return true;
}

// The input gave out inside a step, `steps` positions short: past its end
// the look-ahead drains; cut short, the parse stops there for good, with
// nothing left in the look-ahead that a step could code.
inline void run_short(const io::InputChannel& in, MatchFinder& finder, ParsePosition& at, unsigned steps,
                      Match& match) {
  if (in.ending() == io::Ending::Cut) {
    at.look_ahead = 0;
    return;
  }
  match = drain(finder, at, steps, match);
}

// Parses from `in` with `finder`, handing each step to `steps`:
// steps.literal(byte) or steps.match(length, distance), in order, while
// the step would start before input position `step_limit` (or always, with
// NO_STEP_LIMIT). Returns true once the whole input is parsed. When the
// input was cut (io::Ending::Cut), the parse stops at the first read that
// finds no byte, with the steps so far handed out, as a leading part of the
// stream: it returns true then too, and has nothing left to parse.
// Preconditions: `finder` and `state` are fresh for a new stream, or as the
// last call left them; at every step start before the limit, MAX_MATCH
// bytes are buffered or the input is no longer open (so a read finding no
// byte means the end, or the cut); and on the first call, the same of the
// first MAX_MATCH. input_step_limit gives a limit that keeps them.
template <class Steps>
bool parse_some(io::InputChannel& in, MatchFinder& finder, Steps& steps, ParseState& state, std::size_t step_limit) {
  auto& text = finder.text;
  if (!state.started && !start_parse(in, finder, state, step_limit)) return false;

  unsigned oldest = state.at.oldest;
  unsigned current = state.at.current;
  unsigned look_ahead = state.at.look_ahead;
  Match match = state.match;
  while (look_ahead > 0 && in.position() < step_limit) {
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
      if (c == io::InputChannel::END_OF_INPUT) break;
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
      ParsePosition at{oldest, current, look_ahead};
      run_short(in, finder, at, taken - moved, match);
      oldest = at.oldest;
      current = at.current;
      look_ahead = at.look_ahead;
    }
  }
  state.at = {oldest, current, look_ahead};
  state.match = match;
  return look_ahead == 0;
}

}  // namespace korvelin::lzh
