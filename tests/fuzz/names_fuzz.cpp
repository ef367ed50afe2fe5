// The input path and the stamp arguments of one run, split from the fuzz
// input at NUL bytes (which no command-line argument can hold): the names
// keep their 8.3 shape and differ only where a 'Y' was put in, and the stamp
// is cut from the first 80 characters of the joined arguments.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/host_file_name.hpp"
#include "container/stamp.hpp"
#include "fuzz/fuzz_target.hpp"
#include "korvelin/korvelin.hpp"
#include "support/lzh_decoder.hpp"

namespace {

// Each run recomputes in plain string code what the library should derive, then compares the two.
// The bytes up to the first NUL become a path for check_names, and the remaining pieces become
// stamp arguments for check_stamp, which returns the stamp it has verified. If the path yields
// names, the entry point packs a single byte under the stored name with the same arguments and
// decodes the file, so the header is tested against results already checked on their own. A broken
// expectation aborts the process through KORVELIN_FUZZ_CHECK.
constexpr std::size_t NAME_LIMIT = 8;
constexpr std::size_t EXT_LENGTH = 3;
constexpr std::size_t STAMP_TEXT = 80;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char swap_case(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

// Only ASCII letters change, whatever the locale; bytes above 0x7F pass through as they are.
std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return upper(c); });
  return out;
}

bool clean(const std::string& name) {
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return (c >= 'a' && c <= 'z') || c == ':' || c == '\\' || c == '/'; });
}

void check_names(std::string_view path) {
  const std::size_t separator = path.find_last_of(":\\/");
  const std::string_view file = separator == std::string_view::npos ? path : path.substr(separator + 1);
  // The last dot splits name from extension, so "a.b.c" has the name "a.b". Without a dot, npos
  // makes the later min fall back to the whole file length.
  const std::size_t dot = file.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : file.substr(dot + 1);

  const std::optional<korvelin::Names> names = korvelin::derive_names(path);
  // An extension already reading YYY has no position where a 'Y' would make a difference, so no
  // names are expected. Only three characters count: "a.yyyz" is refused too.
  KORVELIN_FUZZ_CHECK(names.has_value() == (upper(extension.substr(0, EXT_LENGTH)) != "YYY"));
  if (!names) return;
  const std::string& stored = names->stored;
  const std::string& output = names->output;

  // The name part may be empty: ".txt" is stored as ".TXT", the four-character minimum.
  KORVELIN_FUZZ_CHECK(stored.size() >= 1 + EXT_LENGTH && stored.size() <= NAME_LIMIT + 1 + EXT_LENGTH);
  const std::size_t name_length = stored.size() - 1 - EXT_LENGTH;
  KORVELIN_FUZZ_CHECK(stored[name_length] == '.');
  // NAME is the start of the file-name part up to its extension dot, at most 8 characters.
  KORVELIN_FUZZ_CHECK(name_length == std::min(NAME_LIMIT, std::min(dot, file.size())));
  KORVELIN_FUZZ_CHECK(stored.compare(0, name_length, upper(file.substr(0, name_length))) == 0);
  std::string ext = upper(extension.substr(0, EXT_LENGTH));
  // Short extensions are padded with spaces to three characters, so "a.c" is stored as "A.C" plus
  // two spaces.
  ext.resize(EXT_LENGTH, ' ');
  KORVELIN_FUZZ_CHECK(stored.compare(name_length + 1, EXT_LENGTH, ext) == 0);

  KORVELIN_FUZZ_CHECK(output.size() == stored.size());
  KORVELIN_FUZZ_CHECK(output.compare(0, name_length + 1, stored, 0, name_length + 1) == 0);
  bool changed = false;
  for (std::size_t i = name_length + 1; i < output.size(); ++i) {
    if (output[i] == stored[i]) continue;
    KORVELIN_FUZZ_CHECK(output[i] == 'Y');
    changed = true;
  }
  // At least one position must differ, or the output name would equal the stored one.
  KORVELIN_FUZZ_CHECK(changed);
  KORVELIN_FUZZ_CHECK(clean(stored) && clean(output));

  const std::string host = korvelin::cli::host_file_name(output);
  // These three checks together pin host to output with its trailing spaces removed and nothing
  // else changed.
  KORVELIN_FUZZ_CHECK(!host.empty() && host.back() != ' ');
  KORVELIN_FUZZ_CHECK(output.compare(0, host.size(), host) == 0);
  KORVELIN_FUZZ_CHECK(output.find_first_not_of(' ', host.size()) == std::string::npos);

  // Only the file-name part counts, and letters count without their case.
  for (const std::string_view prefix : {"dir/", "b:", "..\\x.y\\"}) {
    const auto moved = korvelin::derive_names(std::string(prefix) + std::string(path));
    KORVELIN_FUZZ_CHECK(moved && moved->stored == stored && moved->output == output);
  }
  std::string swapped(path);
  std::transform(swapped.begin(), swapped.end(), swapped.begin(), [](char c) { return swap_case(c); });
  const auto recased = korvelin::derive_names(swapped);
  KORVELIN_FUZZ_CHECK(recased && recased->stored == stored && recased->output == output);
}

std::string check_stamp(const std::vector<std::string_view>& arguments) {
  std::string joined;
  // Empty arguments still add their separator: "a", "" and "b" join with two spaces between the
  // letters.
  for (std::size_t a = 0; a < arguments.size(); ++a) {
    if (a > 0) joined += ' ';
    joined += arguments[a];
  }
  const std::string_view text = std::string_view{joined}.substr(0, STAMP_TEXT);

  korvelin::StampText joined_text;
  const std::string_view joined_by_library = korvelin::join_stamp_arguments(arguments, joined_text);
  KORVELIN_FUZZ_CHECK(joined_by_library == text);
  korvelin::container::StampBuffer buffer;
  std::string stamp(korvelin::container::build_stamp(joined_by_library, buffer));
  const std::size_t open = text.find('[');
  // A '[' beyond the 80th character has been cut off already and yields no stamp.
  KORVELIN_FUZZ_CHECK(stamp.empty() == (open == std::string_view::npos));
  if (stamp.empty()) return stamp;
  // The extra character is the closing bracket: a '[' at position 0 with no ']' in 80 characters
  // gives 81.
  KORVELIN_FUZZ_CHECK(stamp.size() >= 2 && stamp.size() <= STAMP_TEXT + 1);
  KORVELIN_FUZZ_CHECK(stamp.back() == ']');
  const std::string_view body = std::string_view{stamp}.substr(0, stamp.size() - 1);
  KORVELIN_FUZZ_CHECK(body.find(']') == std::string_view::npos);
  // From the first '[' up to the first ']' after it, or to the end of the 80 characters.
  KORVELIN_FUZZ_CHECK(text.substr(open, body.size()) == body);
  const std::size_t end = open + body.size();
  // For "x[ab]c", open is 1 and body is "[ab", so end is 4, where text holds the ']'.
  KORVELIN_FUZZ_CHECK(end == text.size() || text[end] == ']');
  return stamp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t nul = input.find('\0', start);
    // When no NUL is left, nul - start is still a huge count, which substr clips to the end. Even
    // empty input gives one part, so front() and begin() + 1 below are valid.
    parts.push_back(input.substr(start, nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  const std::string_view path = parts.front();
  const std::vector<std::string_view> arguments(parts.begin() + 1, parts.end());

  check_names(path);
  const std::string stamp = check_stamp(arguments);

  // The header carries the stored name and the stamp field just as built.
  if (const auto names = korvelin::derive_names(path)) {
    // One 'x' is neither empty nor the start of a packed-file signature, so the packer has no
    // reason to refuse it.
    static constexpr std::uint8_t ONE_BYTE[] = {'x'};
    const auto file = korvelin::pack_buffer(ONE_BYTE, names->stored, arguments);
    const auto decoded = korvelin::test::decode_file(file);
    KORVELIN_FUZZ_CHECK(decoded.ok);
    KORVELIN_FUZZ_CHECK(decoded.label == names->stored + stamp);
  }
  return 0;
}
