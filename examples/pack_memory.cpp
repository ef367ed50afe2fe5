// Packs a text held in memory and looks at the result.
//
//   $ ./pack_memory
//   README.TXT -> README.TYT: 2240 bytes packed into 256 bytes (korvelin <version>)
//
// Exits with status 1 when the packed data do not look like a packed file.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <korvelin/korvelin.hpp>

int main() {
  // Something that compresses: a short text, repeated.
  std::string text;
  for (int i = 0; i < 40; ++i) text += "The quick brown fox jumps over the lazy dog. 0123456789\n";
  const std::span<const std::uint8_t> input(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());

  // The names the command would use for ./readme.txt.
  const auto names = korvelin::derive_names("readme.txt");
  if (!names) {
    std::fprintf(stderr, "no output name for readme.txt\n");
    return 1;
  }

  // Everything after the input path on a command line would go here; the
  // text between '[' and ']' becomes the stamp in the header.
  const std::vector<std::string_view> stamp = {"[example", "stamp]"};

  std::vector<std::uint8_t> packed;
  try {
    packed = korvelin::pack_buffer(input, names->stored, stamp);
  } catch (const korvelin::Error& error) {
    // Also thrown by pack_buffer for an empty input, or one that is already packed.
    std::fprintf(stderr, "cannot pack: %s\n", error.what());
    return 1;
  }

  std::printf("%s -> %s: %zu bytes packed into %zu bytes (korvelin %s)\n", names->stored.c_str(), names->output.c_str(),
              input.size(), packed.size(), korvelin::version());

  if (packed.size() < 2 || packed[0] != 0x76 || packed[1] != 0xFD) {
    std::fprintf(stderr, "the packed data does not begin with 76 FD\n");
    return 1;
  }
  // The stored name follows the signature, then the stamp.
  const std::string_view header = "README.TXT[example stamp]";
  if (packed.size() < 2 + header.size() || !std::equal(header.begin(), header.end(), packed.begin() + 2)) {
    std::fprintf(stderr, "the header does not hold the name and the stamp\n");
    return 1;
  }
  if (packed.size() % 128 != 0) {
    std::fprintf(stderr, "the packed size is not a whole number of 128-byte records\n");
    return 1;
  }
  if (packed.size() >= input.size()) {
    std::fprintf(stderr, "a repeated text did not get smaller\n");
    return 1;
  }
  return 0;
}
