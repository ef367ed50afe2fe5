// Uses the installed library the way a program of its own would, and checks
// what it gets back. Argument: the version the package claims to be.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <korvelin/korvelin.h>
#include <korvelin/korvelin.hpp>

namespace {

// Failures are counted, not fatal, so a run goes on past a mismatch and main turns a nonzero count
// into exit status 1.
int failures = 0;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

// Hands out one byte per call, to go through the library's buffering.
class TrickleSource final : public korvelin::ByteSource {
 public:
  explicit TrickleSource(std::string_view text) : text_(text) {}
  // Each call with room advances offset_ by one, so "abc" takes three reads; the fourth returns
  // the zero-initialised result, which stands for the end of the input.
  korvelin::ReadResult read(std::span<std::uint8_t> into) override {
    if (offset_ == text_.size() || into.empty()) return {};
    into[0] = static_cast<std::uint8_t>(text_[offset_++]);
    return {1, false};
  }

 private:
  // A view, not a copy: the string passed in must outlive the source.
  std::string_view text_;
  std::size_t offset_ = 0;
};

class CollectingSink final : public korvelin::ByteSink {
 public:
  bool write(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
  }
  bool close() override {
    ++closes_;
    return true;
  }
  std::vector<std::uint8_t> bytes_;
  // Counted rather than flagged, so that a second close can be told from the first.
  int closes_ = 0;
};

// "abc" stored as ABC.TXT: header, stream, checksum 0x0126, filler to 128.
std::vector<std::uint8_t> expected_abc() {
  constexpr std::uint8_t head[] = {0x76, 0xFD, 'A',  'B',  'C',  '.',  'T',  'X',  'T',  0x00, 0x20,
                                   0x20, 0x00, 0x05, 0xF5, 0xFB, 0x3D, 0xB1, 0x40, 0x26, 0x01};
  // The 21 known bytes overwrite the front, which leaves 107 bytes of filler. The last two of them
  // are the sum 97 + 98 + 99 = 294 = 0x0126, low byte first.
  std::vector<std::uint8_t> file(128, 0x1A);
  std::copy(std::begin(head), std::end(head), file.begin());
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) check(std::strcmp(korvelin::version(), argv[1]) == 0, "version() matches the package version");

  const std::string abc = "abc";
  const std::span<const std::uint8_t> abc_bytes(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size());
  check(korvelin::pack_buffer(abc_bytes, "ABC.TXT") == expected_abc(), "pack_buffer gives the known bytes for abc");

  TrickleSource source(abc);
  korvelin::Packer packer(source);
  CollectingSink sink;
  const korvelin::Packer::Result result = packer.pack_into(sink, "ABC.TXT");
  check(sink.bytes_ == expected_abc(), "Packer over a source of one byte per read gives the same bytes");
  check(sink.closes_ == 1, "the sink is closed once");
  // output_bytes includes the filler, hence 128 and not 21.
  check(result.checksum == 0x0126 && result.input_bytes == 3 && result.output_bytes == 128, "Packer::Result");

  // The bracketed text spans two arguments: joined with blanks they read "x [v1 b] c", and only
  // "[v1 b]" is kept.
  const std::vector<std::string_view> stamp = {"x", "[v1", "b]", "c"};
  const std::vector<std::uint8_t> stamped = korvelin::pack_buffer(abc_bytes, "ABC.TXT", stamp);
  const std::string_view field = "ABC.TXT[v1 b]";
  // The size is tested first, so the later reads stay in bounds. The field is 7 + 6 = 13
  // characters from offset 2, which puts its closing zero at 15.
  check(stamped.size() == 128 && std::equal(field.begin(), field.end(), stamped.begin() + 2) && stamped[15] == 0,
        "the stamp goes into the header");

  const auto prog = korvelin::derive_names("c:\\src\\prog.c");
  // The one-letter extension is padded to "C  " in the stored name, and the output name has a Y in
  // place of the first blank.
  check(prog && prog->stored == "PROG.C  " && prog->output == "PROG.CY ", "derive_names(prog.c)");
  check(!korvelin::derive_names("data.yyy"), "derive_names refuses .yyy");

  // Errors cross the library boundary as korvelin::Error with their kind.
  bool thrown = false;
  // Nothing is packed inside the try block: setting up the Packer must already refuse the empty
  // source.
  try {
    korvelin::MemorySource empty({});
    korvelin::Packer refused(empty);
  } catch (const korvelin::Error& error) {
    thrown = error.kind() == korvelin::ErrorKind::EmptyInput && std::string_view(error.what()) == "Null input file";
  }
  check(thrown, "an empty input throws Error(EmptyInput)");

  // Reset, or the success of the check above would hide a missing throw here.
  thrown = false;
  try {
    const std::uint8_t packed_already[] = {0x76, 0xFE, 0x00};
    (void)korvelin::pack_buffer(packed_already, "X.   ");
  } catch (const korvelin::Error& error) {
    thrown = error.kind() == korvelin::ErrorKind::AlreadyPacked;
  }
  check(thrown, "76 FE throws Error(AlreadyPacked)");

  // The C interface, from C++: the same bytes.
  std::vector<unsigned char> out(korvelin_pack_bound(abc.size()));
  std::size_t size = 0;
  // The output range is built only after KORVELIN_OK, when size is meaningful; out is sized by the
  // bound and may be longer than the result.
  check(
      korvelin_pack_buffer(abc.data(), abc.size(), "ABC.TXT", nullptr, out.data(), out.size(), &size) == KORVELIN_OK &&
          std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size)) == expected_abc(),
      "korvelin_pack_buffer gives the known bytes for abc");
  if (argc > 1) check(std::strcmp(korvelin_version_string(), argv[1]) == 0, "korvelin_version_string()");

  if (failures == 0) std::printf("korvelin %s: all checks passed\n", korvelin::version());
  return failures == 0 ? 0 : 1;
}
