// Packer when memory runs out: an Error of its own kind, never a terminate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <new>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include "korvelin/korvelin.hpp"
#include "support/scripted_streams.hpp"

namespace korvelin {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

const std::vector<std::uint8_t> TEXT = {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', '\n'};

#if !defined(_WIN32)
// The address space the process has mapped now, in bytes.
std::uint64_t mapped_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * 4096;
}

// In a child process: room for what is mapped already and a little more,
// not for the packer's block of about 160 KB.
[[noreturn]] void construct_without_room_for_the_block() {
  const std::uint64_t limit = mapped_bytes() + 32 * 1024;
  const struct rlimit as { static_cast<rlim_t>(limit), static_cast<rlim_t>(limit) };
  if (::setrlimit(RLIMIT_AS, &as) != 0) std::_Exit(10);
  test::ScriptedSource source(TEXT);
  try {
    Packer packer(source);
    std::_Exit(11);
  } catch (const Error& error) {
    std::_Exit(error.kind() == ErrorKind::OutOfMemory && std::string_view(error.what()) == "Not enough memory" ? 0
                                                                                                               : 12);
  } catch (...) {
    std::_Exit(13);
  }
}
#endif

TEST(PackerMemoryDeathTest, BlockThatCannotBeHadIsOutOfMemory) {
#if defined(_WIN32)
  GTEST_SKIP() << "a limit on the address space is POSIX only";
#else
  if (SANITIZED) GTEST_SKIP() << "the sanitizers reserve far more address space than the limit leaves";
  EXPECT_EXIT(construct_without_room_for_the_block(), ::testing::ExitedWithCode(0), "");
#endif
}

// A sink that grows in memory (VectorSink does) may run out while the stream
// is being written.
class ExhaustedSink final : public ByteSink {
 public:
  bool write(std::span<const std::uint8_t> /*bytes*/) override { throw std::bad_alloc(); }
};

TEST(PackerMemory, SinkOutOfMemoryIsAnError) {
  test::ScriptedSource source(TEXT);
  Packer packer(source);
  ExhaustedSink sink;
  try {
    packer.pack_into(sink, "ABC.TXT");
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::OutOfMemory);
  }
}

}  // namespace
}  // namespace korvelin
