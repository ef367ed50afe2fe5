// The adaptive coder's one search: in a non-decreasing table of 16-bit
// counts, the last position whose count is below k.
//
// When the coder raises a node's count to k, the node trades places with
// the last node of the run of counts equal to its old one. Runs are 1 to 16
// counts long as a rule on literal-heavy input (every byte a different
// symbol), and hundreds long right after the start and after a rebuild. The
// position found decides the tree, so every path here must give the same
// answer on every table.
//
// Three ways to find it:
//  - last_below_gallop: portable. Doubles its step until it overshoots,
//    then halves back; a few data-dependent branches per search.
//  - last_below_sse2: looks at 16 counts per step with two vector compares
//    and takes the first count at or above k from a bit mask. One
//    predictable branch per 16 counts; the short runs of incompressible
//    input end in the first step.
//  - last_below_simd128: the same step in WebAssembly's 128-bit vectors,
//    which compare 16-bit lanes unsigned as they are.
// last_below picks a vector path where the compiler targets SSE2 (every
// x86-64) or WebAssembly SIMD (-msimd128), the gallop elsewhere.
//
// Preconditions, for all: counts[from] < k; counts[stop] (the coder's
// 0xFFFF stop value) is at least k and lies after `from`; and SEARCH_PADDING
// readable entries at least k follow it (the vector paths read up to 15
// past the stop value; the gallop never reads past it).
//
// Not the tool for unsorted tables: all rely on the order.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace korvelin::lzh {

inline constexpr unsigned SEARCH_PADDING = 15;

inline unsigned last_below_gallop(const std::uint16_t* counts, unsigned from, std::uint16_t k, unsigned stop) {
  unsigned low = from;  // counts[low] < k
  unsigned step = 1;
  while (low + step <= stop && counts[low + step] < k) {
    low += step;
    step *= 2;
  }
  // counts[low] < k <= counts[low + step], or low + step is past the stop value.
  for (step /= 2; step > 0; step /= 2) {
    if (low + step <= stop && counts[low + step] < k) low += step;
  }
  return low;
}

#if defined(__SSE2__)
inline unsigned last_below_sse2(const std::uint16_t* counts, unsigned from, std::uint16_t k) {
  // SSE2 compares 16-bit lanes as signed; a saturating k - count is zero
  // exactly where count >= k, unsigned.
  const __m128i limit = _mm_set1_epi16(static_cast<std::int16_t>(k));
  const __m128i zero = _mm_setzero_si128();
  for (unsigned p = from + 1;; p += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + p + 8));
    const __m128i at_least_a = _mm_cmpeq_epi16(_mm_subs_epu16(limit, a), zero);
    const __m128i at_least_b = _mm_cmpeq_epi16(_mm_subs_epu16(limit, b), zero);
    // One bit per count, in order: bit i set where counts[p + i] >= k.
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(at_least_a, at_least_b)));
    if (mask != 0) return p + static_cast<unsigned>(std::countr_zero(mask)) - 1;
  }
}
#endif

#if defined(__wasm_simd128__)
inline unsigned last_below_simd128(const std::uint16_t* counts, unsigned from, std::uint16_t k) {
  const v128_t limit = wasm_u16x8_splat(k);
  for (unsigned p = from + 1;; p += 16) {
    const v128_t at_least_a = wasm_u16x8_ge(wasm_v128_load(counts + p), limit);
    const v128_t at_least_b = wasm_u16x8_ge(wasm_v128_load(counts + p + 8), limit);
    // One bit per count, in order: bit i set where counts[p + i] >= k.
    const auto mask = static_cast<unsigned>(wasm_i8x16_bitmask(wasm_i8x16_narrow_i16x8(at_least_a, at_least_b)));
    if (mask != 0) return p + static_cast<unsigned>(std::countr_zero(mask)) - 1;
  }
}
#endif

inline unsigned last_below(const std::uint16_t* counts, unsigned from, std::uint16_t k, unsigned stop) {
#if defined(__SSE2__)
  static_cast<void>(stop);
  return last_below_sse2(counts, from, k);
#elif defined(__wasm_simd128__)
  static_cast<void>(stop);
  return last_below_simd128(counts, from, k);
#else
  return last_below_gallop(counts, from, k, stop);
#endif
}

}  // namespace korvelin::lzh
