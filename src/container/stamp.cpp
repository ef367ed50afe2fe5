#include "container/stamp.hpp"

#include <algorithm>

namespace korvelin::container {

std::string_view build_stamp(std::string_view text, StampBuffer& buffer) {
  const std::string_view counted = text.substr(0, STAMP_TEXT_LIMIT);
  const std::size_t open = counted.find(STAMP_OPEN);
  if (open == std::string_view::npos) return {};
  // The closing ']' is the one in the text, or one put just after its end.
  const std::size_t close = counted.find(STAMP_CLOSE, open);
  const std::size_t end = close == std::string_view::npos ? counted.size() : close;
  std::copy(counted.begin() + static_cast<std::ptrdiff_t>(open), counted.begin() + static_cast<std::ptrdiff_t>(end),
            buffer.begin());
  buffer[end - open] = STAMP_CLOSE;
  return {buffer.data(), end + 1 - open};
}

}  // namespace korvelin::container
