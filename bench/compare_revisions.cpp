// Same-process comparison of two revisions of the library, built by
// compare_revisions.sh into two shared libraries that this program loads
// side by side (each with its own symbols, RTLD_LOCAL) and calls through
// the C interface's korvelin_pack_buffer, which every revision has. Timing
// two binaries one after the other on this kind of machine moves by 5 % and
// more between runs; inside one process, alternating the two libraries
// file by file, two copies of the same code agree within about 1.5 %. That
// is what a speed change of a few per cent needs, and it measures all of a
// packing: channels, engine, encoder, container.
//
//   compare_revisions OLD.so NEW.so REPETITIONS PATH...
//
// A PATH is a file or a folder of files; each PATH is one class. For every
// file both libraries first pack it once and must give the same bytes (the
// run stops with status 1 otherwise); then each repetition packs it with
// both, the order alternating, and the best time of each is kept. Reported:
// ns per input byte for each revision, per class and in total, and new/old.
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

#include <dlfcn.h>

#include "korvelin/korvelin.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using PackBuffer = decltype(&korvelin_pack_buffer);

struct Library {
  PackBuffer pack_buffer = nullptr;
};

Library open_library(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "compare_revisions: %s\n", dlerror());
    std::exit(2);
  }
  Library library;
  library.pack_buffer = reinterpret_cast<PackBuffer>(dlsym(handle, "korvelin_pack_buffer"));
  if (library.pack_buffer == nullptr) {
    std::fprintf(stderr, "compare_revisions: %s has no korvelin_pack_buffer\n", path);
    std::exit(2);
  }
  return library;
}

std::vector<std::uint8_t> pack(const Library& library, const std::vector<std::uint8_t>& input,
                               std::vector<std::uint8_t>& output, std::uint64_t& ns) {
  std::size_t size = 0;
  const auto t0 = Clock::now();
  const korvelin_status s =
      library.pack_buffer(input.data(), input.size(), "BENCH.DAT", nullptr, output.data(), output.size(), &size);
  const auto t1 = Clock::now();
  ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
  if (s != KORVELIN_OK) return {};
  return {output.begin(), output.begin() + static_cast<std::ptrdiff_t>(size)};
}

struct File {
  std::string klass;
  std::vector<std::uint8_t> bytes;
  std::array<std::uint64_t, 2> best{UINT64_MAX, UINT64_MAX};
};

std::vector<File> load(int argc, char** argv) {
  std::vector<File> files;
  for (int a = 4; a < argc; ++a) {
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
  if (argc < 5) {
    std::fprintf(stderr, "usage: compare_revisions OLD.so NEW.so REPETITIONS PATH...\n");
    return 2;
  }
  const std::array<Library, 2> libraries = {open_library(argv[1]), open_library(argv[2])};
  const int repetitions = std::atoi(argv[3]);
  std::vector<File> files = load(argc, argv);
  std::vector<std::uint8_t> output;
  for (const File& f : files) {
    std::uint64_t ns = 0;
    // Both write into the same reserved block, so neither pays for first touches.
    output.resize(std::max(output.size(), f.bytes.size() * 3 + 4096));  // above the bound, 21/8 and a header
    const auto old_file = pack(libraries[0], f.bytes, output, ns);
    if (old_file.empty() || old_file != pack(libraries[1], f.bytes, output, ns)) {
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
        pack(libraries[static_cast<std::size_t>(which)], f.bytes, output, ns);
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
