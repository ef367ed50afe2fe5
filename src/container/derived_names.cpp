/*
 * Builds an upper-case 8.3 name from a path in a fixed buffer, then alters the extension of a copy
 * so that the two names differ. If the extension cannot be altered, the second name stays unset. A
 * separate check tests whether a string has the shape of the first name.
 */
#include "container/derived_names.hpp"

#include <algorithm>
#include <array>

#include "korvelin/names.hpp"

namespace korvelin::container {

namespace {

void append_upper(Name& name, std::string_view text, std::size_t limit) {
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) name.append(upper_case(text[i]));
}

// Turns the output name's extension character into 'Y', in the order above;
// false when there is none to turn (YYY).
bool turn_to_y(char* ext) {
  if (ext[0] == EXT_FILL && ext[1] == EXT_FILL && ext[2] == EXT_FILL) {
    std::fill_n(ext, EXT_LENGTH, 'Y');
    return true;
  }
  constexpr std::array<std::size_t, EXT_LENGTH> ORDER = {1, 2, 0};
  // NOLINTNEXTLINE(readability-use-anyofallof): the loop turns the character it finds
  for (const std::size_t i : ORDER) {
    if (ext[i] != 'Y') {
      ext[i] = 'Y';
      return true;
    }
  }
  return false;
}

}  // namespace

DerivedNames derive_names(std::string_view input_path) {
  const std::string_view file = file_name_part(input_path);
  const std::size_t dot = file.rfind(NAME_DOT);

  DerivedNames names;
  // The last dot splits the name, so earlier ones stay in the stem: archive.tar.gz is stored as
  // "ARCHIVE..GZ " and its output is "ARCHIVE..GY ". Without a dot, npos makes substr take the
  // whole name.
  append_upper(names.stored, file.substr(0, dot), NAME_LIMIT);
  names.stored.append(NAME_DOT);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : file.substr(dot + 1);
  const std::size_t ext_length = std::min(ext.size(), EXT_LENGTH);
  append_upper(names.stored, ext, EXT_LENGTH);
  // Padding to three keeps extension() pointing just past the dot.
  for (std::size_t i = ext_length; i < EXT_LENGTH; ++i) names.stored.append(EXT_FILL);

  Name output = names.stored;
  if (turn_to_y(output.extension())) names.output = output;
  return names;
}

bool is_stored_name(std::string_view name) {
  if (name.size() < SHORTEST_NAME || name.size() > LONGEST_NAME) return false;
  // The length check above keeps this subtraction from wrapping.
  const std::size_t dot = name.size() - SHORTEST_NAME;
  if (name[dot] != NAME_DOT || name.substr(dot + 1).find(NAME_DOT) != std::string_view::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) { return is_path_separator(c) || upper_case(c) != c; });
}

}  // namespace korvelin::container
