// Arbitrary bytes through the packer and back through the test-side reader:
// the packer refuses exactly the empty input and the three packed-file
// signatures, and packs everything else into a whole-record file that reads
// back to the same bytes under the right checksum. The same input fed a few
// bytes per read must give the same file.
#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "korvelin/korvelin.hpp"
#include "support/lzh_decoder.hpp"

namespace {

constexpr std::string_view STORED_NAME = "FUZZ.BIN";
constexpr std::size_t RECORD = 128;
constexpr std::uint8_t FILLER = 0x1A;
constexpr std::size_t HEADER_TAIL = 5;  // 00 20 20 00 05 after the label

bool is_refused(std::span<const std::uint8_t> input) {
  return input.empty() || (input.size() >= 2 && input[0] == 0x76 && input[1] >= 0xFD);
}

korvelin::ErrorKind refusal_kind(std::span<const std::uint8_t> input) {
  return input.empty() ? korvelin::ErrorKind::EmptyInput : korvelin::ErrorKind::AlreadyPacked;
}

std::uint16_t sum16(std::span<const std::uint8_t> bytes) {
  std::uint16_t sum = 0;
  for (const std::uint8_t b : bytes) sum = static_cast<std::uint16_t>(sum + b);
  return sum;
}

// Hands out 1 to 7 bytes per read, so the signature check and every refill
// meet reads shorter than asked for, the first one a single byte.
class DribbleSource final : public korvelin::ByteSource {
 public:
  explicit DribbleSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  korvelin::ReadResult read(std::span<std::uint8_t> into) override {
    step_ = step_ % 7 + 1;
    const std::size_t n = std::min({into.size(), bytes_.size() - offset_, step_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_), n, into.begin());
    offset_ += n;
    return {n, false};
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
  std::size_t step_ = 0;
};

void check_packed(std::span<const std::uint8_t> file, std::span<const std::uint8_t> input) {
  KORVELIN_FUZZ_CHECK(file.size() % RECORD == 0);
  const korvelin::test::DecodedFile decoded = korvelin::test::decode_file(file);
  if (!decoded.ok) std::fprintf(stderr, "decoder: %s\n", decoded.error.c_str());
  KORVELIN_FUZZ_CHECK(decoded.ok);
  KORVELIN_FUZZ_CHECK(decoded.label == STORED_NAME);
  const auto& data = decoded.stream.data;
  KORVELIN_FUZZ_CHECK(std::equal(data.begin(), data.end(), input.begin(), input.end()));
  KORVELIN_FUZZ_CHECK(decoded.stored_checksum == sum16(input));
  KORVELIN_FUZZ_CHECK(decoded.computed_checksum == decoded.stored_checksum);

  // The filler is what is left after the stream and the checksum, all 0x1A, less than a record.
  const std::size_t stream_end = 2 + decoded.label.size() + HEADER_TAIL + decoded.stream.bytes_used;
  KORVELIN_FUZZ_CHECK(stream_end + 2 <= file.size());
  const std::size_t filler = file.size() - stream_end - 2;
  KORVELIN_FUZZ_CHECK(filler < RECORD);
  KORVELIN_FUZZ_CHECK(filler == decoded.padding);
  KORVELIN_FUZZ_CHECK(std::all_of(file.end() - static_cast<std::ptrdiff_t>(filler), file.end(),
                                  [](std::uint8_t b) { return b == FILLER; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);

  std::vector<std::uint8_t> packed;
  try {
    packed = korvelin::pack_buffer(input, STORED_NAME);
  } catch (const korvelin::Error& error) {
    KORVELIN_FUZZ_CHECK(is_refused(input));
    KORVELIN_FUZZ_CHECK(error.kind() == refusal_kind(input));
  }
  if (is_refused(input)) {
    KORVELIN_FUZZ_CHECK(packed.empty());
  } else {
    check_packed(packed, input);
  }

  DribbleSource source(input);
  std::optional<korvelin::Packer> packer;
  try {
    packer.emplace(source);
  } catch (const korvelin::Error& error) {
    KORVELIN_FUZZ_CHECK(is_refused(input));
    KORVELIN_FUZZ_CHECK(error.kind() == refusal_kind(input));
    return 0;
  }
  KORVELIN_FUZZ_CHECK(!is_refused(input));
  korvelin::VectorSink sink;
  const korvelin::Packer::Result result = packer->pack_into(sink, STORED_NAME);
  KORVELIN_FUZZ_CHECK(sink.bytes() == packed);
  KORVELIN_FUZZ_CHECK(result.checksum == sum16(input));
  KORVELIN_FUZZ_CHECK(result.input_bytes == size);
  KORVELIN_FUZZ_CHECK(result.output_bytes == packed.size());
  return 0;
}
