// The two names of a run, derived from the input path alone (declared in the
// public header).
//
// The stored name goes into the header: the file-name part of the path as
// an upper-case 8.3 name, NAME (0 to 8 characters), '.', and an extension of
// exactly 3 characters padded with blanks. The output name is the stored
// name with one extension character turned into 'Y' (the middle one when
// it can be), so the two never compare equal. Only ASCII a-z are
// upper-cased; bytes above 0x7F pass unchanged.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "korvelin/korvelin.hpp"

namespace korvelin {

namespace {

constexpr std::size_t NAME_LIMIT = 8;
constexpr std::size_t EXT_LENGTH = 3;

constexpr char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_prefix(std::string_view text, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) out += upper(text[i]);
  return out;
}

}  // namespace

std::optional<Names> derive_names(std::string_view input_path) {
  const std::size_t separator = input_path.find_last_of(":\\/");
  const std::string_view file = separator == std::string_view::npos ? input_path : input_path.substr(separator + 1);
  const std::size_t dot = file.rfind('.');

  std::string ext = dot == std::string_view::npos ? std::string() : upper_prefix(file.substr(dot + 1), EXT_LENGTH);
  ext.resize(EXT_LENGTH, ' ');

  Names names;
  names.stored = upper_prefix(file.substr(0, dot), NAME_LIMIT) + '.' + ext;

  if (ext == "   ") {
    ext = "YYY";
  } else if (ext[1] != 'Y') {
    ext[1] = 'Y';
  } else if (ext[2] != 'Y') {
    ext[2] = 'Y';
  } else if (ext[0] != 'Y') {
    ext[0] = 'Y';
  } else {
    return std::nullopt;
  }
  names.output = names.stored.substr(0, names.stored.size() - EXT_LENGTH) + ext;
  return names;
}

}  // namespace korvelin
