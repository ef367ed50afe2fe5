// The host-neutral half of the support for running the command: scratch
// files, names, and the check of a packed file.
#include "support/run_binary.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "support/lzh_decoder.hpp"

namespace korvelin::test {

// Existing carriage returns are not looked for, so on Windows "\r\n" would become "\r\r\n"; pass
// text with bare newlines.
std::string host_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n' && WINDOWS_HOST) out += '\r';
    out += c;
  }
  return out;
}

std::filesystem::path utf8_path(std::string_view bytes) {
  // A path built from char8_t text is taken as UTF-8, while plain char text would be read in the
  // host's narrow encoding.
  return std::filesystem::path(std::u8string(bytes.begin(), bytes.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string bytes = path.u8string();
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> test_wrapper() {
  std::vector<std::string> words;
  const char* text = std::getenv("KORVELIN_TEST_WRAPPER");
  if (text == nullptr) return words;
  std::string word;
  // The loop also visits the terminating zero, so the last word is stored by the same branch as
  // the others. Runs of blanks give no empty words, and quotes have no special meaning, so a word
  // cannot contain a blank.
  for (const char* p = text;; ++p) {
    if (*p == '\0' || *p == ' ' || *p == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has no specified content, so it is emptied before the next word.
      word.clear();
      if (*p == '\0') break;
    } else {
      word += *p;
    }
  }
  return words;
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // A bare file name has no parent to create.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so a write that fails only then is seen by the check
  // below.
  file.close();
  if (!file) throw std::runtime_error("cannot write " + utf8_of(path));
}

void write_file(const std::filesystem::path& path, std::string_view text) {
  write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + utf8_of(path));
  // The extra parentheses keep this from being parsed as a function declaration.
  Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) throw std::runtime_error("cannot read " + utf8_of(path));
  return bytes;
}

std::vector<std::string> list_directory(const std::filesystem::path& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(utf8_of(entry.path().filename()));
  // Directory iteration has no specified order; sorting lets tests compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes random_bytes(std::size_t count, std::uint32_t seed) {
  // mt19937's output sequence is fixed by the standard, unlike the distributions'.
  std::mt19937 generator(seed);
  Bytes bytes(count);
  // Each byte is the top eight bits of one 32-bit output.
  for (auto& b : bytes) b = static_cast<std::uint8_t>(generator() >> 24);
  return bytes;
}

// The checks run from the frame inwards and the first one to fail is reported, so a message about
// the label implies that the file decoded.
std::string packed_file_fault(std::span<const std::uint8_t> file, std::span<const std::uint8_t> input,
                              std::string_view label) {
  if (file.size() % 128 != 0) return "length " + std::to_string(file.size()) + " is not a multiple of 128";
  const DecodedFile decoded = decode_file(file);
  if (!decoded.ok) return "does not decode: " + decoded.error;
  if (decoded.label != label) return "label is \"" + decoded.label + "\", expected \"" + std::string(label) + "\"";
  const auto& data = decoded.stream.data;
  // Giving both ends makes a difference in length count as a fault too.
  if (!std::equal(data.begin(), data.end(), input.begin(), input.end())) {
    // When one side is a prefix of the other, the offset is the shorter length: 10 bytes decoded
    // out of 12 give offset 10.
    const auto diff = std::mismatch(data.begin(), data.end(), input.begin(), input.end());
    return "decodes to " + std::to_string(data.size()) + " bytes instead of " + std::to_string(input.size()) +
           ", first difference at offset " + std::to_string(diff.first - data.begin());
  }
  if (decoded.stored_checksum != decoded.computed_checksum) return "stored checksum does not match the data";
  return "";
}

}  // namespace korvelin::test
