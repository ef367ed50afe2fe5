// The two names of a run, derived from the input path alone.
//
// The stored name goes into the header: the file-name part of the path as
// an upper-case 8.3 name, NAME (0 to 8 characters), '.', and an extension of
// exactly 3 characters padded with blanks. The output name is the stored
// name with one extension character turned into 'Y' (the middle one when
// it can be), so the two never compare equal. Only ASCII a-z are
// upper-cased; bytes above 0x7F pass unchanged. derive_names itself is part
// of the public interface (korvelin/korvelin.hpp).
#pragma once

#include <string>
#include <string_view>

#include "korvelin/korvelin.hpp"

namespace korvelin::cli {

using korvelin::derive_names;
using korvelin::Names;

// The output name as a host file name: without its trailing blanks, which
// would make a file that is awkward to name from a shell.
std::string host_file_name(std::string_view output_name);

}  // namespace korvelin::cli
