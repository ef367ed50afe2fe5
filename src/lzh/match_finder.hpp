// MatchFinder: the window of recent bytes and, for each of its last 1988
// positions, the 60-byte string starting there, kept in one binary search
// tree per first byte.
//
// Inserting a string walks down its tree; every node passed on the way is a
// candidate match, so the walk both places the new string and finds the
// longest earlier one (the nearest among equals on the path). A string that
// agrees with a node in all 60 bytes takes that node's place, which keeps
// long runs of one byte from piling up in a degenerate chain.
//
// Most insertions take a shortcut to the same result. Each tree also keeps
// its strings in order in a linked list. If the string at r agrees with its
// closer neighbour n in m bytes, the string at r + 1 agrees with the one at
// n + 1 in m - 1, so it sits in the order a step or two from n + 1. Its
// place is found by walking the list from there, and it is decided by its
// two neighbours alone: it hangs from the lesser one if that has no right
// child, otherwise from the greater one, whose left link is then free. The
// path a descent would have taken is that node and its ancestors.
//
// What must hold:
//  - text[WINDOW_SIZE + k] == text[k] for every k < MAX_MATCH - 1 that
//    store has written, so a string near the end of the ring reads as 60
//    consecutive bytes. The copy area starts at zero, not blank, and an
//    input that ends early leaves it so: that is why no hint is taken across
//    the end of the ring.
//  - child_[p][LEFT], child_[p][RIGHT] and parent_[p] hold window positions
//    (< WINDOW_SIZE), tree heads (TREE_HEADS + first byte, in parent_ only)
//    or NO_NODE. The two links of a node sit side by side so a descent
//    loads both as one word before its comparison picks one.
//    parent_[p] == NO_NODE exactly when p is in no tree; parent_[NO_NODE]
//    and child_[NO_NODE] absorb writes made for an absent child or for a
//    case of delete_string that does not hold; what they hold is never used.
//  - A head has only a right child.
//  - next_ and prev_ link each tree's positions in the order of their
//    strings, the head before the least; they change exactly when the tree
//    does.
//  - The strings of the positions in the trees never change while they are
//    there (a byte is overwritten only after the positions whose strings
//    cover it have left), so each tree stays sorted. That is what lets a
//    descent skip the bytes it already knows agree: every string between the
//    nearest lesser and greater nodes passed shares the shorter of their two
//    agreements with the key.
//
// Comparison runs eight bytes at a time and finds the first difference with
// a bit scan. It may read up to COMPARE_SLACK bytes past the last string's
// end, into padding that is zero and decides nothing: any agreement of
// MAX_MATCH or more counts as a whole one. Positions inside a coded match are inserted with place_string,
// which builds the same tree without keeping a best candidate.
//
// Not the tool for windows larger than 64 K positions (links are 16-bit).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "lzh/format.hpp"
#include "lzh/select.hpp"
#include "lzh/window.hpp"

// In WebAssembly every step of an insertion is inlined into the insertion:
// V8 keeps no value in a register across a call, so each call on the path
// costs spills and reloads, and clang leaves the larger steps out of line.
// The insertion itself stays a function of its own there, called once per
// input byte, so that V8 compiles it with its optimizing tier early in the
// first pack(), which a loop that is entered once per call would only get
// on the next call. delete_string is small enough to be inlined into that
// loop as well: the call and its spills cost more than its body (0.96 to
// 1.00 of the module's time in one Node process, the first call unchanged).
#if defined(__wasm__)
#define KORVELIN_FINDER_STEP [[gnu::always_inline]] inline
#define KORVELIN_FINDER_ENTRY [[gnu::noinline]] inline
#else
#define KORVELIN_FINDER_STEP inline
#define KORVELIN_FINDER_ENTRY inline
#endif

namespace korvelin::lzh {

// An earlier string that agrees with the one just inserted: `length` bytes
// of it (0 when no agreement is longer than MATCH_THRESHOLD, else 3 to
// MAX_MATCH), starting `distance` + 1 bytes back (0 to FIRST_POSITION - 1,
// since the trees hold no older position). `distance` means nothing when
// `length` is 0.
struct Match {
  std::uint16_t length = 0;
  std::uint16_t distance = 0;
};

class MatchFinder {
 public:
  static constexpr unsigned TREE_HEADS = WINDOW_SIZE + 1;  // head of byte b: 2049 + b
  static constexpr unsigned COMPARE_SLACK = 8;
  using Text = Window<TEXT_SIZE + COMPARE_SLACK>;

  // Empties every tree. The window itself is left as it is.
  void init_trees() {
    for (unsigned i = TREE_HEADS; i < TREE_HEADS + 256; ++i) child_[i][RIGHT] = next_[i] = NO_NODE;
    hint_for_ = NO_HINT;
    for (unsigned i = 0; i < WINDOW_SIZE; ++i) parent_[i] = NO_NODE;
  }
  // Puts input byte c at ring position k, and into the copy area when k is
  // one of the positions it mirrors. The one way input enters the window.
  // Precondition: no position in a tree has a string that covers k.
  void store(unsigned k, std::uint8_t c) {
    text[k] = c;
    if (k < COPY_AREA) text[k + WINDOW_SIZE] = c;
  }
  // Inserts the string at window position r and gives the longest earlier
  // string that agrees with it, the nearest among equals on its path.
  // Precondition: r < WINDOW_SIZE.
  KORVELIN_FINDER_ENTRY Match insert_string(unsigned r) {
    insert<true>(r);
    return found_;
  }
  // The same insertion without looking for a match: for the positions
  // inside a coded match, whose own match nobody asks for.
  KORVELIN_FINDER_ENTRY void place_string(unsigned r) { insert<false>(r); }
  // Places the MAX_MATCH strings just before r, nearest first, as that many
  // place_string calls would. Each starts with one more repeat of the byte
  // before r than the string placed just before it, so the two agree in at
  // least the repeats that one starts with, and it serves as the hint. The
  // run of blanks every stream starts with then costs a step or two per
  // string instead of a descent along a spine of long agreements.
  // Precondition: MAX_MATCH <= r < WINDOW_SIZE, and text[r - MAX_MATCH] to
  // text[r - 1] hold one byte. Defined out of line: it runs once per stream,
  // and inlined into the encoder loop it slowed that loop on deep trees by
  // 3 to 5 %.
  void place_run_before(unsigned r);
  // Takes p out of its tree; nothing when p is in none. Precondition: p < WINDOW_SIZE.
  KORVELIN_FINDER_STEP void delete_string(unsigned p);

  Text text;

  // Read access for tests.
  std::uint16_t parent(unsigned p) const { return parent_[p]; }
  std::uint16_t left(unsigned p) const { return child_[p][LEFT]; }
  std::uint16_t right(unsigned p) const { return child_[p][RIGHT]; }

 private:
  // How two strings compare: how many leading bytes agree (up to
  // MAX_MATCH + 7, since words are compared whole; every length of MAX_MATCH
  // or more means a whole agreement, so callers test >=), and on which side
  // of b the string a goes.
  struct Comparison {
    unsigned length;
    unsigned side;  // RIGHT when a >= b over the first MAX_MATCH bytes
  };

  // Compares the strings at a and b, of which the first `known` bytes are
  // known to agree. Precondition: 1 <= known < MAX_MATCH. A length of
  // MAX_MATCH or more means the strings agree in all MAX_MATCH bytes (the
  // side is then meaningless).
  //
  // The order comes from one unsigned comparison of the two words taken
  // most significant byte first; the length from a bit scan of their
  // difference. Neither needs a byte picked out.
  KORVELIN_FINDER_STEP Comparison compare(unsigned a, unsigned b, unsigned known) const {
    for (unsigned i = known;; i += 8) {
      const std::uint64_t x = text.word(a + i);
      const std::uint64_t y = text.word(b + i);
      if (x != y) [[likely]] {
        return {i + first_difference(x ^ y), order_of(x) > order_of(y) ? RIGHT : LEFT};
      }
      if (i + 8 >= MAX_MATCH) return {MAX_MATCH, RIGHT};
    }
  }

  // Index of the first differing byte of two words from Text::word, given
  // their (non-zero) difference. The builtins skip the test for zero that
  // std::countr_zero makes on targets without a zero-safe bit scan.
  static unsigned first_difference(std::uint64_t difference) {
    if constexpr (!Text::LOADS_IN_ORDER) {
#if defined(__GNUC__) || defined(__clang__)
      return static_cast<unsigned>(__builtin_ctzll(difference)) / 8;
#else
      return static_cast<unsigned>(std::countr_zero(difference)) / 8;
#endif
    } else {
#if defined(__GNUC__) || defined(__clang__)
      return static_cast<unsigned>(__builtin_clzll(difference)) / 8;
#else
      return static_cast<unsigned>(std::countl_zero(difference)) / 8;
#endif
    }
  }

  // A word from Text::word, or one byte of a string, as a number that
  // compares as the strings do: turned most significant byte first unless
  // it is already.
  static std::uint64_t order_of(std::uint64_t word) {
    if constexpr (Text::LOADS_IN_ORDER) return word;
    return in_string_order(word);
  }

  // A word loaded from memory, rearranged so that its first byte is the most
  // significant: words then compare as the strings do.
  static std::uint64_t in_string_order(std::uint64_t w) {
    if constexpr (std::endian::native == std::endian::little) {
#if defined(__GNUC__) || defined(__clang__)
      w = __builtin_bswap64(w);
#else
      w = ((w & 0x00FF00FF00FF00FFULL) << 8) | ((w >> 8) & 0x00FF00FF00FF00FFULL);
      w = ((w & 0x0000FFFF0000FFFFULL) << 16) | ((w >> 16) & 0x0000FFFF0000FFFFULL);
      w = (w << 32) | (w >> 32);
#endif
    }
    return w;
  }

  // child_[p] as one word: the left link in the low half.
  std::uint32_t both_links(unsigned p) const {
    std::uint32_t links;
    std::memcpy(&links, child_[p].data(), sizeof links);
    if constexpr (std::endian::native == std::endian::big) links = (links >> 16) | (links << 16);
    return links;
  }

  template <bool FIND_MATCH>
  KORVELIN_FINDER_STEP void insert(unsigned r);
  template <bool FIND_MATCH>
  KORVELIN_FINDER_STEP void descend(unsigned r);
  template <bool FIND_MATCH>
  KORVELIN_FINDER_STEP bool insert_near(unsigned r);
  // A new string's neighbours in the order and how far each agrees with it
  // (lo may be the head, agreeing 0; hi may be NO_NODE, agreeing 0), or the
  // position it equals in all MAX_MATCH bytes.
  struct Neighbours {
    unsigned lo = NO_NODE;
    unsigned lo_length = 0;
    unsigned hi = NO_NODE;
    unsigned hi_length = 0;
    unsigned equal = NO_NODE;
  };
  enum class Walk { Found, Equal, TooFar };
  KORVELIN_FINDER_STEP Walk walk_to_greater(unsigned r, unsigned x, unsigned x_length, Neighbours& n) const;
  KORVELIN_FINDER_STEP Walk walk_to_lesser(unsigned r, unsigned x, unsigned x_length, Neighbours& n) const;
  KORVELIN_FINDER_STEP void set_hint(unsigned r, unsigned lo, unsigned lo_length, unsigned hi, unsigned hi_length);
  template <bool FIND_MATCH>
  KORVELIN_FINDER_STEP void attach(unsigned r, const Neighbours& n);
  KORVELIN_FINDER_STEP unsigned nearest_on_path(unsigned r, unsigned above, const Neighbours& n, unsigned length) const;
  // After r took the place of x, whose string it equals in all MAX_MATCH bytes.
  template <bool FIND_MATCH>
  KORVELIN_FINDER_STEP void replaced(unsigned x, unsigned r);

  // Puts r in the order between its neighbours lo and hi.
  void link_in_order(unsigned r, unsigned lo, unsigned hi) {
    next_[lo] = prev_[hi] = static_cast<std::uint16_t>(r);
    prev_[r] = static_cast<std::uint16_t>(lo);
    next_[r] = static_cast<std::uint16_t>(hi);
  }

  // Puts r, whose string equals p's, in p's place; p leaves its tree.
  KORVELIN_FINDER_STEP void replace(unsigned p, unsigned r);

  // The link in p's parent that points to p.
  std::uint16_t& link_to(unsigned p) {
    const unsigned up = parent_[p];
    return child_[up][child_[up][RIGHT] == p ? RIGHT : LEFT];
  }

  // Whether the string at p + 1 is the string at p moved on by one byte,
  // which is what a hint assumes of both the new string and its neighbour.
  // Across the end of the ring the next string starts at text[0], and the
  // one moved on starts at text[WINDOW_SIZE]: the two agree only where the
  // copy area mirrors the ring's start, and a short input can end before it
  // does (the copy area then still holds zeros where the ring holds blanks).
  // Such insertions descend. Tree heads and NO_NODE fail this too.
  static bool continues_in_ring(unsigned p) { return p < WINDOW_MASK; }

  // A hint is taken when its agreement is above this, and followed for at
  // most MAX_WALK steps before the insertion falls back to a descent. It
  // must stay at 1 or more: the hint then agrees in at least the first byte,
  // so it lies in the new string's tree. At 0 a hint could point into
  // another tree, and the output changes.
  static constexpr unsigned MIN_HINT_AGREEMENT = 2;
  static constexpr unsigned MAX_WALK = 4;
  static constexpr unsigned LEFT = 0;
  static constexpr unsigned RIGHT = 1;
  // Entries for the heads hold only a right link; NO_NODE's entry takes
  // delete_string's stores for the case that does not hold.
  std::array<std::array<std::uint16_t, 2>, WINDOW_SIZE + 1 + 256> child_{};
  std::array<std::uint16_t, WINDOW_SIZE + 1> parent_{};
  // Each tree's strings in order, as a doubly linked list: next_[head] is the
  // least, next_ of the greatest is NO_NODE, prev_ of the least is its head.
  // NO_NODE's entries absorb writes made for an absent neighbour.
  std::array<std::uint16_t, WINDOW_SIZE + 1 + 256> next_{};
  std::array<std::uint16_t, WINDOW_SIZE + 1 + 256> prev_{};  // a head's entry is never used
  // A position in the trees whose string agrees with that of position
  // hint_for_ in its first hint_agreement_ bytes; hint_for_ is NO_HINT when
  // there is none.
  static constexpr std::uint16_t NO_HINT = 0xFFFF;
  // What the last insert_string found; its distance is stale when its
  // length is 0.
  Match found_;
  std::uint16_t hint_ = 0;
  std::uint16_t hint_for_ = NO_HINT;
  unsigned hint_agreement_ = 0;
};

// Defined in the header: the encoder loop calls these once per input byte
// and gains from having them inlined.

template <bool FIND_MATCH>
inline void MatchFinder::insert(unsigned r) {
  child_[r][LEFT] = child_[r][RIGHT] = NO_NODE;
  // The hint may have left its tree since it was set: it may be the oldest
  // position, deleted before this insertion, or have been replaced by an
  // equal string. Its links are stale then, and a walk from it would go astray.
  const bool hint_in_tree = hint_for_ == r && parent_[hint_] != NO_NODE;
  if (hint_in_tree && insert_near<FIND_MATCH>(r)) return;
  descend<FIND_MATCH>(r);
}

// The descent keeps its best candidate as one number, length above
// closeness ((p - r) mod 2048, larger for nearer strings), so the longest
// and, among equals, nearest candidate is a plain maximum.
//
// Nothing on the chain from one node to the next waits on a branch. On text
// the first difference lies within the first eight bytes past the known
// agreement in 99 % of comparisons: one word of each string settles those in
// line, and the rare rest go to the word loop of compare(). The next node is
// then chosen from the two links by the words' order (select_if_above), and
// the two agreements are kept with masks. A branch on the side is
// mispredicted at about 30 % of nodes on text, and every mispredict stalls
// the load of the next node.
template <bool FIND_MATCH>
inline void MatchFinder::descend(unsigned r) {
  // Closeness is a ring offset: it takes WINDOW_BITS, and the length goes above it.
  constexpr unsigned CLOSENESS_BITS = WINDOW_BITS;
  unsigned best = 0;
  // Agreement with the nearest lesser and greater nodes on the path; the
  // first byte agrees throughout one tree.
  unsigned lesser = 1;
  unsigned greater = 1;
  // Where a comparison starts: the shorter of the two agreements as they
  // stood two nodes earlier. Any lower bound on the agreement is correct;
  // an older one lets a comparison begin before the ones just before it
  // have finished, and it is seldom short of the first difference by the
  // eight bytes that one word covers. (Measured: one node back pays on
  // every input, two more on deep trees, three loses.)
  unsigned start = 1;
  unsigned start_next = 1;
  unsigned start_after_next = 1;

  unsigned above = TREE_HEADS + text.data()[r];
  unsigned right_mask = ~0U;  // a head has only a right child
  unsigned p = child_[above][RIGHT];
  while (p != NO_NODE) {
    // Both links are fetched before the comparison decides between them, so
    // the next node is known as soon as the comparison is.
    const std::uint32_t links = both_links(p);
    // The node's word is one step from p: start, and so where(start), is
    // known two nodes ahead.
    const std::uint8_t* from = text.where(start);
    std::uint64_t x = Text::word_at(from, r);
    std::uint64_t y = Text::word_at(from, p);
    unsigned length;
    if (x != y) [[likely]] {
      length = start + first_difference(x ^ y);
    } else {
      length = start + 8 < MAX_MATCH ? compare(r, p, start + 8).length : MAX_MATCH;
      // The first differing bytes order the strings as their words do.
      x = text.data()[r + length];
      y = text.data()[p + length];
    }
    if (length >= MAX_MATCH) [[unlikely]] {
      replace(p, r);
      replaced<FIND_MATCH>(p, r);
      return;
    }
    const std::uint64_t key_order = order_of(x);
    const std::uint64_t node_order = order_of(y);
    if constexpr (FIND_MATCH) {
      const unsigned candidate = (length << CLOSENESS_BITS) | ((p - r) & WINDOW_MASK);
      best = candidate > best ? candidate : best;
    }
    const Selected next = select_if_above(key_order, node_order, links >> 16, links & 0xFFFF);
    right_mask = next.mask;
    lesser = (length & right_mask) | (lesser & ~right_mask);
    greater = (greater & right_mask) | (length & ~right_mask);
    start = start_next;
    start_next = start_after_next;
    start_after_next = lesser < greater ? lesser : greater;
    above = p;
    p = next.value;
  }
  const unsigned side = right_mask & RIGHT;
  child_[above][side] = static_cast<std::uint16_t>(r);
  parent_[r] = static_cast<std::uint16_t>(above);
  // The node r hangs from is its neighbour on that side in the order. Both
  // of its list links are read (a head's prev_ entry too, masked out), so
  // the side picks them without a branch.
  const unsigned lo = (above & right_mask) | (prev_[above] & ~right_mask);
  const unsigned hi = (next_[above] & right_mask) | (above & ~right_mask);
  link_in_order(r, lo, hi);
  // An untouched agreement of 1 belongs to no node (or to the head); it is
  // too short to give a hint either way.
  set_hint(r, lo, lesser, hi, greater);
  if constexpr (FIND_MATCH) {
    const unsigned length = best >> CLOSENESS_BITS;
    if (length > MATCH_THRESHOLD) {
      found_.length = static_cast<std::uint16_t>(length);
      found_.distance = static_cast<std::uint16_t>(WINDOW_MASK - (best & WINDOW_MASK));
    } else {
      found_.length = 0;
    }
  }
}

template <bool FIND_MATCH>
inline void MatchFinder::replaced(unsigned x, unsigned r) {
  if constexpr (FIND_MATCH) {
    found_.length = MAX_MATCH;
    found_.distance = static_cast<std::uint16_t>(((r - x) & WINDOW_MASK) - 1);
  }
  if (continues_in_ring(r) && continues_in_ring(x)) {
    hint_ = static_cast<std::uint16_t>(x + 1);
    hint_agreement_ = MAX_MATCH - 1;
    hint_for_ = static_cast<std::uint16_t>(r + 1);
  } else {
    hint_for_ = NO_HINT;
  }
}

// The string one position on agrees with the successor of whichever
// neighbour of r agrees longer, in one byte less.
inline void MatchFinder::set_hint(unsigned r, unsigned lo, unsigned lo_length, unsigned hi, unsigned hi_length) {
  const bool use_lo = lo_length >= hi_length;
  const unsigned n = use_lo ? lo : hi;
  const unsigned agreement = use_lo ? lo_length : hi_length;
  // Whether the hint is taken is a coin toss on text; the fields it sets are
  // written either way and mean nothing while hint_for_ is NO_HINT.
  const unsigned taken = static_cast<unsigned>(agreement > MIN_HINT_AGREEMENT) &
                         static_cast<unsigned>(continues_in_ring(n)) & static_cast<unsigned>(continues_in_ring(r));
  const unsigned mask = 0U - taken;
  hint_ = static_cast<std::uint16_t>(n + 1);
  hint_agreement_ = agreement - 1;
  hint_for_ = static_cast<std::uint16_t>(((r + 1) & mask) | (NO_HINT & ~mask));
}

// Inserts r by finding its place in the order from the hint, a string that
// agrees with it in at least hint_agreement_ bytes and so usually lies a
// step or two from it. The node a new string hangs from is decided by its
// neighbours in the order alone: the lesser one if that has no right child,
// otherwise the greater one, whose left link is then free. So is the path a
// descent would take: the ancestors of that node. Returns false, having
// changed nothing, when the place is more than MAX_WALK steps away.
template <bool FIND_MATCH>
inline bool MatchFinder::insert_near(unsigned r) {
  const Comparison c = compare(r, hint_, hint_agreement_);
  Neighbours n;
  Walk walk = Walk::Equal;
  if (c.length < MAX_MATCH) {
    walk = c.side == RIGHT ? walk_to_greater(r, hint_, c.length, n) : walk_to_lesser(r, hint_, c.length, n);
  } else {
    n.equal = hint_;
  }
  if (walk == Walk::TooFar) return false;
  if (walk == Walk::Equal) {
    replace(n.equal, r);
    replaced<FIND_MATCH>(n.equal, r);
  } else {
    attach<FIND_MATCH>(r, n);
  }
  return true;
}

// From x, which the string at r lies above and agrees with in x_length bytes, on
// through greater strings until one lies above it.
inline MatchFinder::Walk MatchFinder::walk_to_greater(unsigned r, unsigned x, unsigned x_length, Neighbours& n) const {
  n.lo = x;
  n.lo_length = x_length;
  for (unsigned steps = 0;; ++steps) {
    n.hi = next_[n.lo];
    if (n.hi == NO_NODE) return Walk::Found;  // r is the greatest
    const Comparison c = compare(r, n.hi, 1);
    if (c.length >= MAX_MATCH) {
      n.equal = n.hi;
      return Walk::Equal;
    }
    if (c.side == LEFT) {
      n.hi_length = c.length;
      return Walk::Found;
    }
    if (steps == MAX_WALK) return Walk::TooFar;
    n.lo = n.hi;
    n.lo_length = c.length;
  }
}

// The same walk the other way, from x, which lies above the string at r.
inline MatchFinder::Walk MatchFinder::walk_to_lesser(unsigned r, unsigned x, unsigned x_length, Neighbours& n) const {
  n.hi = x;
  n.hi_length = x_length;
  for (unsigned steps = 0;; ++steps) {
    n.lo = prev_[n.hi];
    if (n.lo >= WINDOW_SIZE) return Walk::Found;  // the head: r is the least
    const Comparison c = compare(r, n.lo, 1);
    if (c.length >= MAX_MATCH) {
      n.equal = n.lo;
      return Walk::Equal;
    }
    if (c.side == RIGHT) {
      n.lo_length = c.length;
      return Walk::Found;
    }
    if (steps == MAX_WALK) return Walk::TooFar;
    n.hi = n.lo;
    n.hi_length = c.length;
  }
}

template <bool FIND_MATCH>
inline void MatchFinder::attach(unsigned r, const Neighbours& n) {
  // Which neighbour r hangs from is picked by a mask: a branch here is
  // mispredicted on text as often as the descent's side was.
  const unsigned on_lo = 0U - static_cast<unsigned>(child_[n.lo][RIGHT] == NO_NODE);
  const unsigned above = (n.lo & on_lo) | (n.hi & ~on_lo);
  child_[above][on_lo & RIGHT] = static_cast<std::uint16_t>(r);
  parent_[r] = static_cast<std::uint16_t>(above);
  link_in_order(r, n.lo, n.hi);
  set_hint(r, n.lo, n.lo_length, n.hi, n.hi_length);
  if constexpr (FIND_MATCH) {
    // No string agrees with r longer than its neighbours do.
    const unsigned length = n.lo_length > n.hi_length ? n.lo_length : n.hi_length;
    if (length <= MATCH_THRESHOLD) {
      found_.length = 0;
      return;
    }
    found_.length = static_cast<std::uint16_t>(length);
    found_.distance = static_cast<std::uint16_t>(WINDOW_MASK - nearest_on_path(r, above, n, length));
  }
}

// Of the nodes on r's path (above and its ancestors) that agree with r in
// `length` bytes, the nearest one's closeness.
inline unsigned MatchFinder::nearest_on_path(unsigned r, unsigned above, const Neighbours& n, unsigned length) const {
  const auto closeness = [r](unsigned p) { return (p - r) & WINDOW_MASK; };
  const auto agrees = [&](unsigned p) { return p < WINDOW_SIZE && compare(r, p, 1).length >= length; };
  // The strings that agree that far lie side by side in the order, next to
  // r. Often they are only lo and hi, both on the path: then there is no
  // need to walk up.
  const bool lo_agrees = n.lo_length == length;
  const bool hi_agrees = n.hi_length == length;
  unsigned closest = 0;
  const bool more_below = lo_agrees && agrees(prev_[n.lo]);
  const bool more_above = hi_agrees && agrees(next_[n.hi]);
  if (!more_below && !more_above) {
    if (lo_agrees) closest = closeness(n.lo);
    if (hi_agrees && closeness(n.hi) > closest) closest = closeness(n.hi);
    return closest;
  }
  for (unsigned p = above; p < WINDOW_SIZE; p = parent_[p]) {
    unsigned agreement;
    if (p == n.lo) {
      agreement = n.lo_length;
    } else if (p == n.hi) {
      agreement = n.hi_length;
    } else {
      agreement = compare(r, p, 1).length;
    }
    if (agreement == length && closeness(p) > closest) closest = closeness(p);
  }
  return closest;
}

inline void MatchFinder::replace(unsigned p, unsigned r) {
  prev_[r] = prev_[p];
  next_[r] = next_[p];
  next_[prev_[p]] = static_cast<std::uint16_t>(r);
  prev_[next_[p]] = static_cast<std::uint16_t>(r);
  parent_[r] = parent_[p];
  child_[r] = child_[p];
  parent_[child_[p][LEFT]] = static_cast<std::uint16_t>(r);
  parent_[child_[p][RIGHT]] = static_cast<std::uint16_t>(r);
  link_to(p) = static_cast<std::uint16_t>(r);
  parent_[p] = NO_NODE;
}

// Which node takes p's place (its predecessor when it has two children,
// else its one child or none) is a coin toss on text, and so is whether the
// predecessor sits deeper than p's left child. Both are picked by masks, and
// the stores of the cases that do not hold go to NO_NODE's entries.
inline void MatchFinder::delete_string(unsigned p) {
  if (parent_[p] == NO_NODE) return;
  const unsigned before = prev_[p];
  next_[before] = next_[p];
  prev_[next_[p]] = static_cast<std::uint16_t>(before);
  const unsigned left = child_[p][LEFT];
  const unsigned right = child_[p][RIGHT];
  const unsigned two = 0U - (static_cast<unsigned>(left != NO_NODE) & static_cast<unsigned>(right != NO_NODE));
  const unsigned deep = two & (0U - static_cast<unsigned>(before != left));
  const auto or_none = [](unsigned mask, unsigned x) { return NO_NODE ^ ((x ^ NO_NODE) & mask); };
  const unsigned q = (before & two) | ((left ^ right ^ NO_NODE) & ~two);
  // A predecessor deeper than p's left child first leaves its own place to
  // its left subtree.
  const unsigned s = or_none(deep, before);
  const unsigned s_up = parent_[s];
  const unsigned s_left = child_[s][LEFT];
  child_[or_none(deep, s_up)][RIGHT] = static_cast<std::uint16_t>(s_left);
  parent_[or_none(deep, s_left)] = static_cast<std::uint16_t>(s_up);
  child_[s][LEFT] = static_cast<std::uint16_t>(left);
  parent_[or_none(deep, left)] = static_cast<std::uint16_t>(s);
  const unsigned t = or_none(two, before);
  child_[t][RIGHT] = static_cast<std::uint16_t>(right);
  parent_[or_none(two, right)] = static_cast<std::uint16_t>(t);
  parent_[q] = parent_[p];
  link_to(p) = static_cast<std::uint16_t>(q);
  parent_[p] = NO_NODE;
}

}  // namespace korvelin::lzh
