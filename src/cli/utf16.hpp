// UTF-16, the form Windows gives and takes names in, to and from the UTF-8
// bytes the rest of the command works in. Portable, so that both
// directions are tested on every host.
#pragma once

#include <string>
#include <string_view>

namespace korvelin::cli {

// UTF-8, except that an unpaired surrogate (which a Windows file name may
// hold) becomes the three bytes of its own code point, as in WTF-8, so that
// utf16_from_utf8 gives the same units back and the file can be opened.
std::string utf8_from_utf16(std::u16string_view units);

// Each whole sequence (surrogates encoded on their own included) becomes its
// code point; a byte that begins none, or a sequence cut short, becomes one
// U+FFFD for what was taken of it. The names that the 8.3 rules cut out of
// a longer UTF-8 name can end, or hold, such a broken sequence.
std::u16string utf16_from_utf8(std::string_view bytes);

}  // namespace korvelin::cli
