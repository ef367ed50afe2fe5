// The names of a run, derived from the input path alone, without allocating.
//
// The stored name goes into the header (see korvelin/names.hpp for the
// rule); the output name is the stored name with the first of these turned
// into 'Y': three blanks become YYY; else the extension's middle character,
// else its last, else its first, whichever is not a 'Y' already. An
// extension of YYY has no output name: the two names must never be equal.
//
// Both live in fixed buffers, so the C interface and the command can derive
// them once the output exists, or in a build without exceptions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "container/format.hpp"

namespace korvelin::container {

// A name of at most LONGEST_NAME characters, held by value.
class Name {
 public:
  std::string_view view() const { return {chars_.data(), size_}; }
  void append(char c) {
    if (size_ < chars_.size()) chars_[size_++] = c;
  }
  // The extension: the last EXT_LENGTH characters. Precondition: a whole name.
  char* extension() { return chars_.data() + size_ - EXT_LENGTH; }

 private:
  std::array<char, LONGEST_NAME> chars_{};
  std::uint8_t size_ = 0;
};

struct DerivedNames {
  Name stored;
  std::optional<Name> output;  // none when the extension reads YYY
};

DerivedNames derive_names(std::string_view input_path);

// Whether derive_names could have made `name` a stored name: NAME of up to 8
// characters, the '.', and an extension of exactly 3 characters; no path
// separator and no lower-case letter anywhere, and no '.' in the extension.
bool is_stored_name(std::string_view name);

}  // namespace korvelin::container
