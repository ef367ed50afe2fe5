// The two names of a run, derived from the input path alone.
//
// The stored name goes into the header: the file-name part of the path as
// an upper-case 8.3 name, NAME (0 to 8 characters), '.', and an extension of
// exactly 3 characters padded with blanks. The output name is the stored
// name with one extension character turned into 'Y' (the middle one when
// it can be), so the two never compare equal. Only ASCII a-z are
// upper-cased; bytes above 0x7F pass unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvelin::cli {

struct Names {
  std::string stored;  // 4 to 12 characters, trailing blanks included
  std::string output;  // same length; differs in the extension only
};

// std::nullopt when the extension already reads YYY: no output name exists.
std::optional<Names> derive_names(std::string_view input_path);

// The output name as a host file name: without its trailing blanks, which
// would make a file that is awkward to name from a shell.
std::string host_file_name(std::string_view output_name);

}  // namespace korvelin::cli
