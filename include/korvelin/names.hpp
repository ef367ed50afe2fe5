// korvelin: the rules of the names and the stamp that a packed file stores,
// which every host and every layer of the library must agree with.
//
// The stored name goes into the header: the path's file-name part as an
// upper-case 8.3 name, NAME (0 to 8 characters), '.', and an extension of
// exactly 3 characters padded with blanks. The output name is the file to
// create: the stored name with one extension character turned into 'Y'.
// The stamp comes from the arguments after the input path, joined with
// single blanks. The rules a host needs (what separates a path, what is
// upper-cased, how the stamp's text is joined) are here, once, as constexpr
// functions: this header is the base of the library, below every part of
// it, and needs nothing of it. korvelin::derive_names, which applies them,
// is in korvelin/korvelin.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace korvelin {

// Paths are split the way the old systems and every host do it alike: a
// drive's ':', and both slashes. (A function, not a variable: a variable
// would be one more symbol for a library to export.)
constexpr std::string_view path_separators() { return ":\\/"; }

constexpr bool is_path_separator(char c) { return path_separators().find(c) != std::string_view::npos; }

// What follows the path's last separator; the whole path without one.
constexpr std::string_view file_name_part(std::string_view path) {
  const std::size_t separator = path.find_last_of(path_separators());
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// Names are upper-cased in ASCII only: a to z become A to Z, and every other
// byte (those above 0x7F included) stays as it is.
constexpr char upper_case(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The file an output name makes on disk: the padded 8.3 name without its
// trailing blanks ("PROG.CY " makes PROG.CY), which would make a file that
// is awkward to name from a shell. The header and the progress line keep them.
constexpr std::string_view output_file_name(std::string_view output_name) {
  const std::size_t last = output_name.find_last_not_of(' ');
  return output_name.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

// The header's name and the name of the file to create, both 8.3 with the
// extension padded to 3 characters by blanks. `output` keeps that padded
// form, as the C interface gives it; the file on disk is output_file().
struct Names {
  std::string stored;  // the input's file-name part, upper-cased: "PROG.C  "
  std::string output;  // one extension letter turned into 'Y': "PROG.CY "

  // `output` as the file on disk is named: "PROG.CY". Valid while `output` is.
  std::string_view output_file() const { return output_file_name(output); }
};

// Only the first STAMP_TEXT_LIMIT characters of the joined arguments count:
// the old header had room for that much text after the name.
inline constexpr std::size_t STAMP_TEXT_LIMIT = 80;
// Each argument after the first adds at least its separating blank to the
// joined text, so no argument past this many is ever read.
inline constexpr std::size_t MAX_STAMP_ARGUMENTS = STAMP_TEXT_LIMIT + 1;

// The joined text and a NUL, so that it can be passed on as a C string.
using StampText = std::array<char, STAMP_TEXT_LIMIT + 1>;

// Joins `arguments` with single blanks into `buffer`, NUL-terminated, and
// stops as soon as STAMP_TEXT_LIMIT characters are held (a long argument is
// cut and later ones are dropped). Returns the joined text. Allocates nothing.
constexpr std::string_view join_stamp_arguments(std::span<const std::string_view> arguments, StampText& buffer) {
  std::size_t joined = 0;
  for (std::size_t a = 0; a < arguments.size() && joined < STAMP_TEXT_LIMIT; ++a) {
    if (a > 0) buffer[joined++] = ' ';
    const std::string_view part = arguments[a].substr(0, STAMP_TEXT_LIMIT - joined);
    for (const char c : part) buffer[joined++] = c;
  }
  buffer[joined] = '\0';
  return {buffer.data(), joined};
}

}  // namespace korvelin
