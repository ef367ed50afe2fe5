// Inputs that look like real files, made from a fixed seed so that every
// machine tests the same bytes. std::mt19937 is fully specified, and its raw
// output is used directly: the standard's distributions may differ between
// libraries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace korvelin::test {

namespace generated_detail {

inline void put_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Small values far more often than large ones, as in word and opcode counts.
inline std::size_t skewed(std::mt19937& rng, std::size_t n) { return (rng() % n) * (rng() % n) / n; }

// A function body of x86-64-like instructions: prologue, moves through the
// frame, compares and short jumps, calls with nearby targets, epilogue, and
// int3 filler up to 16 bytes.
inline void function(std::vector<std::uint8_t>& out, std::mt19937& rng) {
  out.insert(out.end(), {0x55, 0x48, 0x89, 0xE5});                                            // push rbp; mov rbp, rsp
  out.insert(out.end(), {0x48, 0x83, 0xEC, static_cast<std::uint8_t>(8 * (1 + rng() % 8))});  // sub rsp, n
  for (std::size_t n = 4 + rng() % 24; n > 0; --n) {
    const auto slot = static_cast<std::uint8_t>(0x100 - 8 * (1 + rng() % 8));  // [rbp - 8k]
    switch (skewed(rng, 10)) {
      case 0:
        out.insert(out.end(), {0x48, 0x89, 0x45, slot});  // mov [rbp - k], rax
        break;
      case 1:
        out.insert(out.end(), {0x48, 0x8B, 0x45, slot});  // mov rax, [rbp - k]
        break;
      case 2: {
        out.push_back(0xE8);  // call rel32, a few KiB either way
        const auto rel = static_cast<std::int32_t>(rng() % 0x4000) - 0x2000;
        put_le(out, static_cast<std::uint32_t>(rel), 4);
        break;
      }
      case 3:
        out.insert(out.end(), {0x83, 0xF8, static_cast<std::uint8_t>(rng() % 16)});  // cmp eax, n
        out.insert(out.end(), {static_cast<std::uint8_t>(0x74 + rng() % 2), static_cast<std::uint8_t>(rng() % 40)});
        break;
      case 4:
        out.push_back(static_cast<std::uint8_t>(0xB8 + rng() % 8));  // mov r32, imm32
        put_le(out, skewed(rng, 4096), 4);
        break;
      case 5:
        out.insert(out.end(), {0x48, 0x8D, 0x05});  // lea rax, [rip + rel32]
        put_le(out, 0x1000 + rng() % 0x10000, 4);
        break;
      case 6:
        out.insert(out.end(), {0x31, 0xC0});  // xor eax, eax
        break;
      case 7:
        out.insert(out.end(), {0x48, 0x89, static_cast<std::uint8_t>(0xC0 + rng() % 64)});  // mov r64, r64
        break;
      default:
        out.insert(out.end(), {0x0F, 0x1F, 0x44, 0x00, 0x00});  // nop dword [rax + rax]
        break;
    }
  }
  out.insert(out.end(), {0xC9, 0xC3});  // leave; ret
  while (out.size() % 16 != 0) out.push_back(0xCC);
}

inline constexpr std::array<std::string_view, 24> NAME_PARTS{
    "_ZN",   "St",   "6vector", "4init", "get_", "set_", "buffer", "_impl",  "E",     "Ev",     "size",     "read",
    "write", "open", "close",   "alloc", "_t",   "Ki",   "RK",     "stream", "error", "handle", "7options", "v"};

}  // namespace generated_detail

// Like an executable: sections of code, a table of symbol records, a string
// table of mangled-looking names, and data of pointers, small integers and
// zero runs, taking turns until n bytes.
inline std::vector<std::uint8_t> binary_like(std::size_t n, unsigned seed) {
  using namespace generated_detail;
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out{0x7F, 'B', 'I', 'N', 2, 1, 1, 0};
  out.resize(64, 0);
  std::uint64_t address = 0x401000;
  std::uint32_t name_offset = 1;
  while (out.size() < n) {
    const std::size_t section = rng() % 8;
    if (section < 4) {
      for (std::size_t f = 1 + rng() % 12; f > 0; --f) function(out, rng);
    } else if (section == 4) {  // symbol records of 24 bytes, sorted by address
      for (std::size_t k = 8 + rng() % 64; k > 0; --k) {
        put_le(out, name_offset, 4);
        out.push_back(static_cast<std::uint8_t>(0x12 + rng() % 2));  // global function or object
        out.push_back(0);
        put_le(out, 1 + rng() % 3, 2);  // section index
        put_le(out, address, 8);
        const std::uint64_t size = 16 * (1 + skewed(rng, 64));
        put_le(out, size, 8);
        address += size;
        name_offset += static_cast<std::uint32_t>(4 + rng() % 30);
      }
    } else if (section == 5) {  // names, each ended by 0x00
      for (std::size_t k = 8 + rng() % 64; k > 0; --k) {
        for (std::size_t parts = 1 + rng() % 5; parts > 0; --parts) {
          const std::string_view part = NAME_PARTS[skewed(rng, NAME_PARTS.size())];
          out.insert(out.end(), part.begin(), part.end());
        }
        out.push_back(0);
      }
    } else {  // data
      for (std::size_t k = 16 + rng() % 128; k > 0; --k) {
        switch (rng() % 4) {
          case 0:
            put_le(out, address - 16 * (rng() % 4096), 8);
            break;
          case 1:
            put_le(out, skewed(rng, 300), 4);
            break;
          case 2:
            out.insert(out.end(), 8 * (1 + rng() % 16), 0);
            break;
          default:
            put_le(out, rng(), 4);
            break;
        }
      }
    }
  }
  out.resize(n);
  return out;
}

// Like English prose: common words far more often than rare ones, sentences
// with capitals, commas and full stops, lines wrapped before 72 columns and
// paragraphs between blank lines, in CR LF.
inline std::vector<std::uint8_t> english_like(std::size_t n, unsigned seed) {
  using generated_detail::skewed;
  static constexpr std::array<std::string_view, 96> WORDS{
      "the",     "of",     "and",     "to",       "a",        "in",     "is",      "that",     "for",     "it",
      "as",      "with",   "was",     "on",       "be",       "by",     "this",    "are",      "or",      "not",
      "from",    "at",     "which",   "but",      "have",     "an",     "they",    "you",      "were",    "their",
      "one",     "all",    "we",      "can",      "her",      "has",    "there",   "been",     "if",      "more",
      "when",    "will",   "would",   "who",      "so",       "no",     "other",   "into",     "its",     "time",
      "only",    "could",  "new",     "them",     "man",      "some",   "these",   "than",     "then",    "first",
      "may",     "any",    "like",    "now",      "my",       "such",   "made",    "over",     "our",     "even",
      "most",    "after",  "also",    "did",      "many",     "before", "must",    "through",  "years",   "where",
      "work",    "system", "program", "machine",  "records",  "disk",   "reading", "together", "however", "general",
      "between", "number", "always",  "question", "children", "morning"};
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out;
  std::size_t column = 0;
  bool sentence_start = true;
  while (out.size() < n) {
    std::string_view word = WORDS[skewed(rng, WORDS.size())];
    if (column + word.size() + 2 > 72) {
      out.insert(out.end(), {'\r', '\n'});
      column = 0;
    } else if (column > 0) {
      out.push_back(' ');
      ++column;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
      const char c = word[i];
      out.push_back(static_cast<std::uint8_t>(i == 0 && sentence_start ? c - 'a' + 'A' : c));
    }
    column += word.size();
    sentence_start = false;
    const auto mark = rng() % 16;
    if (mark == 0) {
      out.push_back(',');
      ++column;
    } else if (mark == 1) {
      out.push_back('.');
      ++column;
      sentence_start = true;
      if (rng() % 6 == 0) {
        out.insert(out.end(), {'\r', '\n', '\r', '\n'});
        column = 0;
      }
    }
  }
  out.resize(n);
  return out;
}

}  // namespace korvelin::test
