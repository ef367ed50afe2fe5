// Arbitrary bytes through the C context, cut into pushes and given output
// spaces that the fuzzer's input chooses: the file must be the reference
// model's, byte for byte, whatever the cutting; a refused input must be
// refused by the call that brings its second byte (or by finish).
//
// Input: 4 bytes seed a generator of piece sizes and output capacities, the
// rest is the file's input.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "korvelin/korvelin.h"
#include "support/lzh_model.hpp"

namespace {

constexpr const char* STORED_NAME = "FUZZ.BIN";

class Sizes {
 public:
  explicit Sizes(std::uint32_t seed) : state_(seed | 1U) {}
  // Mostly small, so that pieces straddle steps and spaces run out often.
  std::size_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    switch (state_ & 3U) {
      case 0:
        return (state_ >> 8) % 4;
      case 1:
        return (state_ >> 8) % 130;
      case 2:
        return (state_ >> 8) % 5000;
      default:
        return (state_ >> 8) % 70000;
    }
  }

 private:
  std::uint32_t state_;
};

struct ContextDelete {
  void operator()(korvelin_packer* p) const { korvelin_packer_free(p); }
};

bool is_refused(std::span<const std::uint8_t> input) {
  return input.empty() || (input.size() >= 2 && input[0] == 0x76 && input[1] >= 0xFD);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  Sizes sizes(static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
              static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24);
  const std::span<const std::uint8_t> input(data + 4, size - 4);

  const std::unique_ptr<korvelin_packer, ContextDelete> context(korvelin_packer_new());
  KORVELIN_FUZZ_CHECK(context != nullptr);
  KORVELIN_FUZZ_CHECK(korvelin_packer_begin(context.get(), STORED_NAME, nullptr) == KORVELIN_OK);
  std::vector<std::uint8_t> file;
  std::vector<std::uint8_t> space(70000);
  std::size_t offset = 0;
  korvelin_status s = KORVELIN_OK;
  while (offset < input.size() && s == KORVELIN_OK) {
    std::size_t piece = std::min(sizes.next(), input.size() - offset);
    const std::size_t before = offset;
    do {
      const std::size_t capacity = sizes.next();
      std::size_t used = 0;
      std::size_t made = 0;
      s = korvelin_packer_push(context.get(), input.data() + offset, piece, &used, space.data(), capacity, &made);
      KORVELIN_FUZZ_CHECK(made <= capacity && used <= piece);
      KORVELIN_FUZZ_CHECK(s != KORVELIN_MORE_OUTPUT || made == capacity);
      file.insert(file.end(), space.begin(), space.begin() + static_cast<std::ptrdiff_t>(made));
      offset += used;
      piece -= used;
    } while (s == KORVELIN_MORE_OUTPUT);
    if (s == KORVELIN_ALREADY_PACKED) {
      // The push that brought the second byte, and nothing handed out before it.
      KORVELIN_FUZZ_CHECK(is_refused(input) && before < 2 && file.empty());
      return 0;
    }
  }
  KORVELIN_FUZZ_CHECK(s == KORVELIN_OK);
  do {
    const std::size_t capacity = sizes.next();
    std::size_t made = 0;
    s = korvelin_packer_finish(context.get(), space.data(), capacity, &made);
    KORVELIN_FUZZ_CHECK(made <= capacity);
    file.insert(file.end(), space.begin(), space.begin() + static_cast<std::ptrdiff_t>(made));
  } while (s == KORVELIN_MORE_OUTPUT);
  if (input.empty()) {
    KORVELIN_FUZZ_CHECK(s == KORVELIN_EMPTY_INPUT && file.empty());
    return 0;
  }
  KORVELIN_FUZZ_CHECK(s == KORVELIN_OK && !is_refused(input));
  const std::vector<std::uint8_t> model = korvelin::reference::pack_file(input, STORED_NAME);
  KORVELIN_FUZZ_CHECK(korvelin::fuzz::same_as_model(file, model, "context"));
  return 0;
}
