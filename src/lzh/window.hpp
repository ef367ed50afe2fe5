// Window: the match finder's bytes, and the eight bytes from any position
// as one number that compares as those bytes do, the first the most
// significant.
//
// The descent orders two strings by the first of their bytes that differ,
// and the next node waits on that order. Words loaded in memory order on a
// little-endian machine compare backwards, so natively they are turned
// round (one byte swap each). WebAssembly has no byte swap, and every other
// way to order them from those words (a shift to the first differing byte,
// or the bytes read again) lengthens the chain from one node to the next.
// So there, and in the portable build that tests what wasm runs, the window
// keeps a second copy of its bytes in reverse order: the word loaded from
// that copy is already turned round, and it gives the order at once and
// the first difference by a count of leading zeros.
//
// Every write goes through Byte, which keeps the copy; a byte is written
// once per input byte (twice in the copy area), read many times.
//
// What must hold: mirror[SIZE - 1 - i] == bytes[i] for every i, which the
// Byte proxy keeps for every write through operator[].
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace korvelin::lzh {

#if defined(__wasm__) || defined(KORVELIN_PORTABLE_DESCENT)
inline constexpr bool WINDOW_MIRRORED = std::endian::native == std::endian::little;
#else
inline constexpr bool WINDOW_MIRRORED = false;
#endif

template <unsigned SIZE>
class Window {
 public:
  // One byte of the window, as a place to write.
  class Byte {
   public:
    Byte(Window& window, unsigned at) : window_(&window), at_(at) {}
    // A byte of the window reads as its value wherever one is expected.
    operator std::uint8_t() const { return window_->store_.bytes[at_]; }  // NOLINT(google-explicit-constructor)
    Byte& operator=(std::uint8_t c) {
      window_->store_.bytes[at_] = c;
      if constexpr (WINDOW_MIRRORED) window_->store_.mirror[SIZE - 1 - at_] = c;
      return *this;
    }
    // Deleted: text[a] = text[b] would copy the proxy, not the byte.
    Byte& operator=(const Byte&) = delete;
    Byte(const Byte&) = default;
    ~Byte() = default;

   private:
    Window* window_;
    unsigned at_;
  };

  // Precondition for both: i < SIZE.
  Byte operator[](unsigned i) { return {*this, i}; }
  std::uint8_t operator[](unsigned i) const { return store_.bytes[i]; }
  const std::uint8_t* data() const { return store_.bytes.data(); }
  static constexpr unsigned size() { return SIZE; }

  // Whether in_order's words come straight from memory (mirrored, or a
  // big-endian machine): their first difference is then a count of leading
  // zeros, else of trailing zeros (the words of memory order).
  static constexpr bool LOADS_IN_ORDER = WINDOW_MIRRORED || std::endian::native == std::endian::big;

  // The eight bytes from i on as one word: in string order (the first the
  // most significant) when LOADS_IN_ORDER, else in memory order.
  // Precondition: i + 8 <= SIZE.
  std::uint64_t word(unsigned i) const {
    std::uint64_t w;
    if constexpr (WINDOW_MIRRORED) {
      std::memcpy(&w, &store_.mirror[SIZE - 8 - i], sizeof w);
    } else {
      std::memcpy(&w, &store_.bytes[i], sizeof w);
    }
    return w;
  }
  // word(offset + i) == word_at(where(offset), i). A loop that keeps offset
  // for a while takes where() once, and each load's address is then one step
  // from a string's position: V8 does not fold the sums of a wasm address into
  // the load the way a native addressing mode does, so every term costs an
  // instruction on the way to the load. Precondition: offset + i + 8 <= SIZE.
  const std::uint8_t* where(unsigned offset) const {
    if constexpr (WINDOW_MIRRORED) return &store_.mirror[SIZE - 8 - offset];
    return &store_.bytes[offset];
  }
  static std::uint64_t word_at(const std::uint8_t* where, unsigned i) {
    std::uint64_t w;
    if constexpr (WINDOW_MIRRORED) {
      std::memcpy(&w, where - i, sizeof w);
    } else {
      std::memcpy(&w, where + i, sizeof w);
    }
    return w;
  }

 private:
  // The copy first: at the object's start its loads ran 3 % faster in V8.
  struct Mirrored {
    std::array<std::uint8_t, SIZE> mirror{};
    std::array<std::uint8_t, SIZE> bytes{};
  };
  struct Plain {
    std::array<std::uint8_t, SIZE> bytes{};
  };
  std::conditional_t<WINDOW_MIRRORED, Mirrored, Plain> store_;
};

}  // namespace korvelin::lzh
