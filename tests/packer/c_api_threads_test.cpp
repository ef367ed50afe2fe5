// The C interface from eight threads at once, each packing inputs of its own
// through the one-call forms and a context of its own while the others do the same, must give every thread
// the bytes and statuses of a lone call. The library promises no global
// state; in the ThreadSanitizer build (preset tsan) a data race between the
// threads fails the run even where the bytes still come out right. A program
// of its own, so that the sanitizer build compiles nothing else of the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "korvelin/korvelin.h"
#include "support/golden_inputs.hpp"

namespace korvelin {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Job {
  std::string path;  // the names come from it, on the thread
  Bytes input;
  const char* stamp;
};

struct Packed {
  korvelin_status status = KORVELIN_BAD_ARGUMENT;
  Bytes bytes;
  std::string message;
  bool operator==(const Packed&) const = default;
};

Bytes noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

Packed through_buffer(const Job& job) {
  char stored[13];
  char output[13];
  Packed p;
  p.status = korvelin_derive_names(job.path.c_str(), stored, output);
  if (p.status == KORVELIN_OK) {
    p.bytes.resize(korvelin_pack_bound(job.input.size()));
    std::size_t size = 0;
    p.status = korvelin_pack_buffer(job.input.data(), job.input.size(), stored, job.stamp, p.bytes.data(),
                                    p.bytes.size(), &size);
    p.bytes.resize(p.status == KORVELIN_OK ? size : 0);
  }
  p.message = korvelin_status_message(p.status);
  return p;
}

// Reads in uneven pieces, so that each thread's reads fall at other places.
struct Reader {
  const Bytes* input;
  std::size_t offset = 0;
  std::size_t piece;
};

long read_piece(void* context, unsigned char* buffer, std::size_t capacity) {
  auto& r = *static_cast<Reader*>(context);
  const std::size_t n = std::min({capacity, r.piece, r.input->size() - r.offset});
  std::copy_n(r.input->begin() + static_cast<std::ptrdiff_t>(r.offset), n, buffer);
  r.offset += n;
  return static_cast<long>(n);
}

int keep(void* context, const unsigned char* bytes, std::size_t count) {
  auto& into = *static_cast<Bytes*>(context);
  into.insert(into.end(), bytes, bytes + count);
  return 0;
}

Packed through_stream(const Job& job, std::size_t piece) {
  char stored[13];
  char output[13];
  Packed p;
  p.status = korvelin_derive_names(job.path.c_str(), stored, output);
  if (p.status == KORVELIN_OK) {
    Reader reader{&job.input, 0, piece};
    p.status = korvelin_pack_stream(read_piece, &reader, keep, &p.bytes, stored, job.stamp);
    if (p.status != KORVELIN_OK) p.bytes.clear();
  }
  p.message = korvelin_status_message(p.status);
  return p;
}

// A context of the thread's own, used again for each job: pushes of `piece`
// bytes, output spaces of 1000.
Packed through_context(korvelin_packer* context, const Job& job, std::size_t piece) {
  char stored[13];
  char output[13];
  Packed p;
  p.status = korvelin_derive_names(job.path.c_str(), stored, output);
  if (p.status == KORVELIN_OK) p.status = korvelin_packer_begin(context, stored, job.stamp);
  unsigned char space[1000];
  for (std::size_t offset = 0; p.status == KORVELIN_OK && offset < job.input.size();) {
    std::size_t used = 0;
    std::size_t made = 0;
    const std::size_t n = std::min(piece, job.input.size() - offset);
    p.status = korvelin_packer_push(context, job.input.data() + offset, n, &used, space, sizeof space, &made);
    p.bytes.insert(p.bytes.end(), space, space + made);
    offset += used;
    if (p.status == KORVELIN_MORE_OUTPUT) p.status = KORVELIN_OK;
  }
  for (korvelin_status s = p.status == KORVELIN_OK ? KORVELIN_MORE_OUTPUT : p.status; s == KORVELIN_MORE_OUTPUT;) {
    std::size_t made = 0;
    s = korvelin_packer_finish(context, space, sizeof space, &made);
    p.bytes.insert(p.bytes.end(), space, space + made);
    p.status = s;
  }
  if (p.status != KORVELIN_OK) p.bytes.clear();
  p.message = korvelin_status_message(p.status);
  return p;
}

TEST(CApiThreads, EachThreadGetsWhatALoneCallGives) {
  const std::vector<Job> jobs = {
      {"src/prog.c", test::mixed_text(60000, 7), "[v1]"},
      {"c:\\data\\noise.bin", noise(40000, 3), nullptr},
      // Matches into the window's starting blanks.
      {"blanks.txt", Bytes(20000, ' '), "x [stamp] y"},
      {"empty.txt", {}, nullptr},
      {"old.tyt", {0x76, 0xFD, 0x41, 0x00}, nullptr},
      {"done.yyy", {'a'}, nullptr},
  };
  std::vector<Packed> alone;
  for (const Job& job : jobs) alone.push_back(through_buffer(job));
  ASSERT_EQ(alone[0].status, KORVELIN_OK);
  ASSERT_EQ(alone[3].status, KORVELIN_EMPTY_INPUT);
  ASSERT_EQ(alone[4].status, KORVELIN_ALREADY_PACKED);
  ASSERT_EQ(alone[5].status, KORVELIN_EXTENSION_YYY);

  constexpr std::size_t THREADS = 8;
  constexpr std::size_t ROUNDS = 3;
  std::vector<std::vector<Packed>> results(THREADS);
  // A spin rather than std::latch, which MinGW's libstdc++ can fail to wake.
  std::atomic<std::size_t> arrived = 0;
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      korvelin_packer* const context = korvelin_packer_new();
      ++arrived;
      while (arrived.load() < THREADS) std::this_thread::yield();
      // Each thread starts at another job, so that different inputs are
      // packed at once, and takes another call in the next round.
      for (std::size_t round = 0; round < ROUNDS; ++round) {
        for (std::size_t k = 0; k < jobs.size(); ++k) {
          const Job& job = jobs[(k + t) % jobs.size()];
          const std::size_t piece = 997 + 64 * t;
          switch ((round + t) % 3) {
            case 0:
              results[t].push_back(through_buffer(job));
              break;
            case 1:
              results[t].push_back(through_stream(job, piece));
              break;
            default:
              results[t].push_back(through_context(context, job, piece));
              break;
          }
        }
      }
      korvelin_packer_free(context);
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (std::size_t t = 0; t < THREADS; ++t) {
    const auto& got = results[t];
    ASSERT_EQ(got.size(), ROUNDS * jobs.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      const std::size_t j = (i % jobs.size() + t) % jobs.size();
      EXPECT_TRUE(got[i] == alone[j]) << "thread " << t << ", " << jobs[j].path << ": status " << got[i].status
                                      << " and " << got[i].bytes.size() << " bytes instead of " << alone[j].status
                                      << " and " << alone[j].bytes.size();
    }
  }
}

}  // namespace
}  // namespace korvelin
