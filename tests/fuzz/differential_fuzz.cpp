// Arbitrary bytes through the packer and through the reference model: every
// input the packer accepts must give the same file, byte for byte. Inputs the
// packer refuses are the encoder fuzzer's business and are skipped here.
#include <span>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "korvelin/korvelin.hpp"
#include "support/lzh_model.hpp"

namespace {

constexpr std::string_view STORED_NAME = "FUZZ.BIN";

bool is_refused(std::span<const std::uint8_t> input) {
  return input.empty() || (input.size() >= 2 && input[0] == 0x76 && input[1] >= 0xFD);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  if (is_refused(input)) return 0;

  const std::vector<std::uint8_t> product = korvelin::pack_buffer(input, STORED_NAME);
  const std::vector<std::uint8_t> model = korvelin::reference::pack_file(input, STORED_NAME);
  KORVELIN_FUZZ_CHECK(korvelin::fuzz::same_as_model(product, model, "packer"));
  return 0;
}
