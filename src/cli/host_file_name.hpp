// The output name as the host file system gets it.
#pragma once

#include <string>
#include <string_view>

namespace korvelin::cli {

// Without its trailing blanks, which would make a file that is awkward to
// name from a shell; the header and the progress line keep them.
std::string host_file_name(std::string_view output_name);

}  // namespace korvelin::cli
