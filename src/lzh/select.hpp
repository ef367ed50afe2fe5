// select_if_above: one of two values, chosen by an unsigned comparison of two
// words, without a branch, and that comparison as a mask.
//
// The tree descent picks its next node this way. Its choice between the left
// and the right link is a coin toss on text (mispredicted at about 30 % of
// nodes as a branch), and the next node's address waits on it. Every plain
// C++ form of the choice (a ternary, an index by a bool, an arithmetic
// select) is turned back into that branch by g++ at -O2 and -O3, so on
// x86-64 with GNU inline assembly the choice is one conditional move on the
// comparison's own flags, and the mask one `sbb` on the same carry.
// Elsewhere (other compilers and targets, the wasm build, or
// KORVELIN_PORTABLE_DESCENT defined) both are built from the comparison with
// masks: the same results, with a longer chain from comparison to choice.
// There the mask comes from the top bit in which a and b differ rather than
// from the comparison itself, so the comparison has the choice as its one
// use: V8 then compiles the two into one compare and conditional move,
// where a comparison with several uses is first turned into a 0 or 1 and
// tested again for each (about 1.5 % of the wasm time).
//
// What must hold: a != b (the descent compares differing words or bytes);
// both forms then give exactly `a > b ? if_above : otherwise` and the mask
// `a > b ? ~0U : 0`; nothing else about them may differ.
//
// The wrong tool where the choice is predictable (a plain branch then runs
// ahead), or off the chain of dependent loads that sets a loop's speed.
#pragma once

#include <bit>
#include <cstdint>

namespace korvelin::lzh {

#if defined(__GNUC__) && defined(__x86_64__) && !defined(KORVELIN_PORTABLE_DESCENT)
inline constexpr bool SELECT_BY_FLAGS = true;
#else
inline constexpr bool SELECT_BY_FLAGS = false;
#endif

// The choice and the comparison as a mask, for the selects that follow it.
struct Selected {
  unsigned value;  // a > b ? if_above : otherwise
  unsigned mask;   // a > b ? ~0U : 0
};

inline Selected select_if_above(std::uint64_t a, std::uint64_t b, unsigned if_above, unsigned otherwise) {
  if constexpr (SELECT_BY_FLAGS) {
#if defined(__GNUC__) && defined(__x86_64__)
    // In assembly because the compiler turns every C++ form of this back into a branch.
    Selected s{otherwise, 0};
    asm("cmpq %[a], %[b]\n\tcmovb %[if_above], %[value]\n\tsbbl %[mask], %[mask]"
        : [value] "+r"(s.value), [mask] "+r"(s.mask)
        : [a] "r"(a), [b] "r"(b), [if_above] "rm"(if_above)
        : "cc");
    return s;
#endif
  }
  const unsigned above = 0U - static_cast<unsigned>(a > b);
#if defined(__GNUC__) || defined(__clang__)
  const std::uint64_t top_difference_first = a << __builtin_clzll(a ^ b);
#else
  const std::uint64_t top_difference_first = a << std::countl_zero(a ^ b);
#endif
  return {otherwise ^ ((if_above ^ otherwise) & above), 0U - static_cast<unsigned>(top_difference_first >> 63)};
}

}  // namespace korvelin::lzh
