/*
 * Joins the arguments in the caller's buffer and returns a view of the bracketed part there, so
 * the buffer must outlive the result.
 */
#include "container/stamp.hpp"

#include <algorithm>

namespace korvelin::container {

std::string_view build_stamp(std::span<const std::string_view> arguments, StampBuffer& buffer) {
  std::size_t joined = 0;
  for (std::size_t a = 0; a < arguments.size() && joined < STAMP_TEXT_LIMIT; ++a) {
    if (a > 0) buffer[joined++] = ' ';
    // The loop test left room for the blank, so this count can reach zero but never wrap.
    const std::string_view part = arguments[a].substr(0, STAMP_TEXT_LIMIT - joined);
    std::copy(part.begin(), part.end(), buffer.begin() + static_cast<std::ptrdiff_t>(joined));
    joined += part.size();
  }
  const std::string_view text(buffer.data(), joined);
  const std::size_t open = text.find(STAMP_OPEN);
  if (open == std::string_view::npos) return {};
  // The closing ']' is the one in the text, or one put just after its end.
  std::size_t close = text.find(STAMP_CLOSE, open);
  if (close == std::string_view::npos) {
    close = joined;
    // "a" and "[b" join to 4 characters: the bracket goes to index 4 and the view is "[b]".
    buffer[close] = STAMP_CLOSE;
  }
  return {buffer.data() + open, close + 1 - open};
}

}  // namespace korvelin::container
