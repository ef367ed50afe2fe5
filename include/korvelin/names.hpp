// korvelin: the two names of a packed file, from a path as typed.
//
// The stored name goes into the header: the path's file-name part as an
// upper-case 8.3 name, NAME (0 to 8 characters), '.', and an extension of
// exactly 3 characters padded with blanks. The output name is the file to
// create: the stored name with one extension character turned into 'Y'.
// The rules a host needs to agree with (what separates a path, what is
// upper-cased) are here too, so that there is one of each.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

namespace korvelin {

// Paths are split the way the old systems and every host do it alike: a
// drive's ':', and both slashes. (A function, not a variable: a variable
// would be one more symbol for the shared library to export.)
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

// The header's name and the name of the file to create, both 8.3 with the
// extension padded to 3 characters by blanks.
struct Names {
  std::string stored;  // the input's file-name part, upper-cased: "PROG.C  "
  std::string output;  // one extension letter turned into 'Y': "PROG.CY "
};

// From a path as typed. std::nullopt when the extension already reads YYY,
// so no output name exists.
std::optional<Names> derive_names(std::string_view input_path);

}  // namespace korvelin

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif
