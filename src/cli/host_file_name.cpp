#include "cli/host_file_name.hpp"

#include <array>
#include <cstddef>

#include "korvelin/names.hpp"

namespace korvelin::cli {

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper_case(a[i]) != upper_case(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string host_file_name(std::string_view output_name) { return std::string(output_file_name(output_name)); }

std::string_view without_windows_trailing_blanks_and_dots(std::string_view path) {
  if (is_windows_literal_path(path)) return path;
  const std::size_t component = path.size() - file_name_part(path).size();
  const std::size_t last = path.find_last_not_of(". ");
  if (last == std::string_view::npos || last < component) return path;
  return path.substr(0, last + 1);
}

bool is_windows_literal_path(std::string_view path) { return path.starts_with(R"(\\?\)"); }

bool is_windows_device_path(std::string_view path) {
  constexpr std::size_t PREFIX = 4;
  if (is_windows_literal_path(path) && path.find_first_of("\\/", PREFIX) != std::string_view::npos) return false;
  return is_windows_device_name(path);
}

bool is_windows_device_name(std::string_view path) {
  // "COM1:" is the port as much as "COM1".
  path = path.substr(0, path.find_last_not_of(':') + 1);
  // A colon ends the device's part only when an extension follows it
  // ("NUL:.TXT"); anywhere else it separates, as after a drive letter.
  std::size_t start = path.size();
  while (start > 0 && path[start - 1] != '\\' && path[start - 1] != '/' &&
         !(path[start - 1] == ':' && !path.substr(start).starts_with('.'))) {
    --start;
  }
  std::string_view base = path.substr(start);
  // Windows reads the device name up to the first dot, and ignores the
  // blanks after it ("CON .TXT" is the console too).
  base = base.substr(0, base.find('.'));
  if (base.ends_with(':')) base.remove_suffix(1);
  base = base.substr(0, base.find_last_not_of(' ') + 1);
  static constexpr std::array<std::string_view, 6> NAMES = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const std::string_view name : NAMES) {
    if (equal_ignoring_case(base, name)) return true;
  }
  if (base.size() < 4) return false;
  const std::string_view stem = base.substr(0, 3);
  if (!equal_ignoring_case(stem, "COM") && !equal_ignoring_case(stem, "LPT")) return false;
  const std::string_view digit = base.substr(3);
  // Superscript one, two and three in UTF-8.
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
         digit == "\xC2\xB3";
}

}  // namespace korvelin::cli
