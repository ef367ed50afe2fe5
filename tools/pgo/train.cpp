// The trainer of the command's profile: run once in the build, linked with
// the engine compiled to count, it packs what the command packs most, text,
// and what it packs worst, noise, so that the counts show the match finder's
// and the parse loop's common paths.
//
//   korvelin_train FILE...
//
// The files are read whole and packed as one input, in the order given;
// then 1 MiB of splitmix64 output from a fixed seed. Through the C interface
// alone, as any caller: the counts are those of the engine's own paths.
// What must hold: the same arguments give the same counts on every run and
// machine, so the inputs hold nothing but the files' bytes and the seed's.
// A failure to read or to pack fails the build, rather than training on less.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include <korvelin/korvelin.h>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t NOISE_SIZE = std::size_t{1} << 20;
constexpr std::uint64_t NOISE_SEED = 0x6b6f7276656c696eULL;

// splitmix64: fully specified, unlike the standard's distributions.
std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27U)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31U);
}

Bytes noise() {
  Bytes out;
  out.reserve(NOISE_SIZE);
  std::uint64_t state = NOISE_SEED;
  while (out.size() < NOISE_SIZE) {
    const std::uint64_t word = splitmix64(state);
    for (unsigned i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(word >> (8U * i)));
  }
  return out;
}

bool append_file(const char* path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (in.is_open()) out.insert(out.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad()) {
    std::fprintf(stderr, "korvelin_train: cannot read %s\n", path);
    return false;
  }
  return true;
}

bool pack(const Bytes& input, const char* what) {
  Bytes packed(korvelin_pack_bound(input.size()));
  std::size_t size = 0;
  const korvelin_status status =
      korvelin_pack_buffer(input.data(), input.size(), "TRAIN.TXT", nullptr, packed.data(), packed.size(), &size);
  if (status != KORVELIN_OK) {
    std::fprintf(stderr, "korvelin_train: packing %s: %s\n", what, korvelin_status_message(status));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Bytes text;
  for (int i = 1; i < argc; ++i) {
    if (!append_file(argv[i], text)) return 1;
  }
  if (text.empty()) {
    std::fprintf(stderr, "korvelin_train: no text to train on\n");
    return 1;
  }
  return pack(text, "the text") && pack(noise(), "the noise") ? 0 : 1;
}
