// Same-process comparison of two revisions of the encoder (src/lzh), built by
// compare_revisions.sh into one binary under the namespaces lzh_old and
// lzh_new. Timing two binaries one after the other on this kind of machine
// moves by 5 % and more between runs; inside one process, alternating the
// two encoders file by file, two copies of the same code agree within about
// 1.5 %. That is what a speed change of a few per cent needs.
//
//   compare_revisions REPETITIONS PATH...
//
// A PATH is a file or a folder of files; each PATH is one class. For every
// file both encoders first pack it once and must give the same bytes (the
// run stops with status 1 otherwise); then each repetition packs it with both,
// the order alternating, and the best time of each is kept. Reported: ns per
// input byte for each revision, per class and in total, and new/old.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <memory>
#include <string>
#include <vector>

#include "korvelin/byte_stream.hpp"
#include "new/encoder.hpp"
#include "old/encoder.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Keeps the packed bytes; only the byte seam is linked in, not the packer.
class Keep final : public korvelin::ByteSink {
 public:
  bool write(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
  }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

template <class Encoder>
std::vector<std::uint8_t> pack(const std::vector<std::uint8_t>& input, std::uint64_t& ns) {
  korvelin::MemorySource source(input);
  Keep sink;
  auto in = std::make_unique<korvelin::InputChannel>(source);
  auto out = std::make_unique<korvelin::OutputChannel>(sink);
  auto encoder = std::make_unique<Encoder>(*in, *out);
  const auto t0 = Clock::now();
  encoder->compress_stream();
  out->close();
  const auto t1 = Clock::now();
  ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
  return sink.bytes();
}

struct File {
  std::string klass;
  std::vector<std::uint8_t> bytes;
  std::array<std::uint64_t, 2> best{UINT64_MAX, UINT64_MAX};
};

std::vector<File> load(int argc, char** argv) {
  std::vector<File> files;
  for (int a = 2; a < argc; ++a) {
    const fs::path path(argv[a]);
    std::vector<fs::path> list;
    if (fs::is_directory(path)) {
      for (const auto& entry : fs::directory_iterator(path))
        if (fs::is_regular_file(entry.path())) list.push_back(entry.path());
    } else {
      list.push_back(path);
    }
    std::sort(list.begin(), list.end());
    for (const auto& p : list) {
      std::ifstream stream(p, std::ios::binary);
      File f;
      f.klass = path.filename().string();
      f.bytes.assign(std::istreambuf_iterator<char>(stream), {});
      if (!f.bytes.empty()) files.push_back(std::move(f));
    }
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: compare_revisions REPETITIONS PATH...\n");
    return 2;
  }
  const int repetitions = std::atoi(argv[1]);
  std::vector<File> files = load(argc, argv);
  for (const File& f : files) {
    std::uint64_t ns = 0;
    if (pack<korvelin::lzh_old::Encoder>(f.bytes, ns) != pack<korvelin::lzh_new::Encoder>(f.bytes, ns)) {
      std::fprintf(stderr, "compare_revisions: the two revisions pack a file of class %s differently\n",
                   f.klass.c_str());
      return 1;
    }
  }
  for (int r = 0; r < repetitions; ++r) {
    for (File& f : files) {
      for (int k = 0; k < 2; ++k) {
        const int which = (r + k) % 2;
        std::uint64_t ns = 0;
        if (which == 0) {
          pack<korvelin::lzh_old::Encoder>(f.bytes, ns);
        } else {
          pack<korvelin::lzh_new::Encoder>(f.bytes, ns);
        }
        f.best[which] = std::min(f.best[which], ns);
      }
    }
  }
  std::map<std::string, std::array<double, 3>> classes;
  std::vector<std::string> order;
  std::array<double, 3> total{};
  for (const File& f : files) {
    if (classes.find(f.klass) == classes.end()) order.push_back(f.klass);
    auto& c = classes[f.klass];
    const std::array<double, 3> add{static_cast<double>(f.bytes.size()), static_cast<double>(f.best[0]),
                                    static_cast<double>(f.best[1])};
    for (int i = 0; i < 3; ++i) {
      c[i] += add[i];
      total[i] += add[i];
    }
  }
  std::printf("%-14s %11s %9s %9s %8s\n", "class", "bytes", "old ns/B", "new ns/B", "new/old");
  const auto row = [](const std::string& name, const std::array<double, 3>& c) {
    std::printf("%-14s %11.0f %9.2f %9.2f %8.3f\n", name.c_str(), c[0], c[1] / c[0], c[2] / c[0], c[2] / c[1]);
  };
  for (const auto& name : order) row(name, classes[name]);
  row("total", total);
  return 0;
}
