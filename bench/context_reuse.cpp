// In-process benchmark: many small files packed with one context used again
// for each, against korvelin_pack_buffer, which makes a context per file.
// The difference is what a caller saves by keeping a context: the 160 KB
// block's allocation and first touches, and zeroing only what a file needs.
//
//   korvelin_bench_context_reuse [-n RUNS] PATH...
//
// A PATH is a file or a folder of files (bench/corpus/8bit-small has 48 of
// 1 to 48 KB). Both ways must give the same bytes for every file (status 1
// otherwise); each repetition packs all files both ways, in alternating
// order, and the best total of each is kept.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "korvelin/korvelin.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* STORED_NAME = "BENCH.DAT";

Bytes with_new_context(const Bytes& input, Bytes& out) {
  std::size_t size = 0;
  if (korvelin_pack_buffer(input.data(), input.size(), STORED_NAME, nullptr, out.data(), out.size(), &size) !=
      KORVELIN_OK) {
    return {};
  }
  return {out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size)};
}

Bytes with_reused_context(korvelin_packer* context, const Bytes& input, Bytes& out) {
  if (korvelin_packer_begin(context, STORED_NAME, nullptr) != KORVELIN_OK) return {};
  std::size_t used = 0;
  std::size_t made = 0;
  if (korvelin_packer_push(context, input.data(), input.size(), &used, out.data(), out.size(), &made) !=
      KORVELIN_OK) {
    return {};
  }
  std::size_t rest = 0;
  if (korvelin_packer_finish(context, out.data() + made, out.size() - made, &rest) != KORVELIN_OK) return {};
  return {out.begin(), out.begin() + static_cast<std::ptrdiff_t>(made + rest)};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  std::vector<Bytes> files;
  for (int a = 1; a < argc; ++a) {
    const std::string_view arg = argv[a];
    if (arg == "-n" && a + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++a]));
      continue;
    }
    std::vector<fs::path> paths;
    if (fs::is_directory(argv[a])) {
      for (const auto& e : fs::directory_iterator(argv[a])) {
        if (e.is_regular_file()) paths.push_back(e.path());
      }
    } else {
      paths.emplace_back(argv[a]);
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
      std::ifstream in(p, std::ios::binary);
      Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!b.empty()) files.push_back(std::move(b));
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: korvelin_bench_context_reuse [-n RUNS] PATH...\n");
    return 2;
  }
  korvelin_packer* context = korvelin_packer_new();
  std::size_t largest = 0;
  std::uint64_t bytes = 0;
  for (const Bytes& f : files) {
    largest = std::max(largest, f.size());
    bytes += f.size();
  }
  Bytes out(korvelin_pack_bound(largest));
  for (const Bytes& f : files) {
    const Bytes a = with_new_context(f, out);
    if (a.empty() || a != with_reused_context(context, f, out)) {
      std::fprintf(stderr, "the two ways give different files\n");
      return 1;
    }
  }
  std::uint64_t best[2] = {UINT64_MAX, UINT64_MAX};
  for (int r = 0; r < runs; ++r) {
    for (int k = 0; k < 2; ++k) {
      const int which = (r + k) % 2;
      const auto t0 = Clock::now();
      for (const Bytes& f : files) {
        if (which == 0) {
          (void)with_new_context(f, out);
        } else {
          (void)with_reused_context(context, f, out);
        }
      }
      const auto t1 = Clock::now();
      best[which] = std::min(best[which],
                             static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()));
    }
  }
  korvelin_packer_free(context);
  std::printf("%zu files, %llu bytes\n", files.size(), static_cast<unsigned long long>(bytes));
  std::printf("a context per file   %8.1f us in all, %6.2f ns/B\n", static_cast<double>(best[0]) / 1e3,
              static_cast<double>(best[0]) / static_cast<double>(bytes));
  std::printf("one context reused   %8.1f us in all, %6.2f ns/B\n", static_cast<double>(best[1]) / 1e3,
              static_cast<double>(best[1]) / static_cast<double>(bytes));
  std::printf("reused / per file    %8.3f\n", static_cast<double>(best[1]) / static_cast<double>(best[0]));
  return 0;
}
