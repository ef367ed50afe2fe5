#include "cli/host_file_name.hpp"

namespace korvelin::cli {

std::string host_file_name(std::string_view output_name) {
  const std::size_t last = output_name.find_last_not_of(' ');
  return std::string(output_name.substr(0, last == std::string_view::npos ? 0 : last + 1));
}

}  // namespace korvelin::cli
