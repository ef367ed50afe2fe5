/*
 * Converts names between UTF-16 units and UTF-8 bytes without rejecting any input: what cannot be
 * paired or decoded still yields output. Each direction takes one code point at a time and hands
 * it to an appender that writes the other form. The appenders check nothing, so the two conversion
 * functions must keep every value within U+10FFFF.
 */
#include "cli/utf16.hpp"

#include <cstdint>

namespace korvelin::cli {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void append_utf8(std::string& out, char32_t c) {
  auto byte = [&out](char32_t b) { out += static_cast<char>(static_cast<std::uint8_t>(b)); };
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    byte(0xC0 | c >> 6);
    byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    byte(0xE0 | c >> 12);
    byte(0x80 | (c >> 6 & 0x3F));
    byte(0x80 | (c & 0x3F));
  } else {
    byte(0xF0 | c >> 18);
    byte(0x80 | (c >> 12 & 0x3F));
    byte(0x80 | (c >> 6 & 0x3F));
    byte(0x80 | (c & 0x3F));
  }
}

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // The 20 bits left after subtracting 0x10000 are split in two halves of ten: U+1F600 leaves
    // 0xF600, which gives D83D DE00.
    out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
}

// What a lead byte starts: the sequence's length, its bits, and the range
// its second byte must fall in (which rules out overlong forms and code
// points above U+10FFFF). Length 0 for a byte that starts nothing.
struct Lead {
  int length;
  char32_t bits;
  std::uint8_t second_low;
  std::uint8_t second_high;
};

Lead lead_of(std::uint8_t b) {
  if (b < 0x80) return {1, b, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return {2, b & 0x1FU, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0, 0xA0, 0xBF};
  // ED keeps the full second-byte range, so ED A0 80 decodes to the lone surrogate D800 instead of
  // being replaced.
  if (b >= 0xE1 && b <= 0xEF) return {3, b & 0x0FU, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, b & 0x07U, 0x80, 0xBF};
  if (b == 0xF4) return {4, 4, 0x80, 0x8F};
  return {0, 0, 0, 0};
}

}  // namespace

std::string utf8_from_utf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    // The bound is tested before the next unit is read, so a high surrogate at the very end falls
    // to the branch for single units.
    if (is_high_surrogate(unit) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

std::u16string utf16_from_utf8(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Lead lead = lead_of(static_cast<std::uint8_t>(bytes[i++]));
    if (lead.length == 0) {
      out += static_cast<char16_t>(REPLACEMENT);
      continue;
    }
    char32_t c = lead.bits;
    int taken = 1;
    // A byte that does not fit is left unread and tried as a lead byte next: E2 82 41 gives one
    // U+FFFD, then 'A'.
    for (; taken < lead.length && i < bytes.size(); ++taken) {
      const auto b = static_cast<std::uint8_t>(bytes[i]);
      const bool fits = taken == 1 ? b >= lead.second_low && b <= lead.second_high : b >= 0x80 && b <= 0xBF;
      if (!fits) break;
      c = c << 6 | (b & 0x3FU);
      ++i;
    }
    append_utf16(out, taken == lead.length ? c : REPLACEMENT);
  }
  return out;
}

}  // namespace korvelin::cli
