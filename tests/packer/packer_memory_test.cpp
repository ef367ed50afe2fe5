// Packer when memory runs out: an Error of its own kind, never a terminate.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "korvelin/korvelin.hpp"
#include "support/address_space.hpp"
#include "support/scripted_streams.hpp"

namespace korvelin {
namespace {

const std::vector<std::uint8_t> TEXT = {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', '\n'};

#if !defined(_WIN32)
// In a child process: room for what is mapped already and a little more,
// not for the packer's block of about 160 KB.
[[noreturn]] void construct_without_room_for_the_block() {
  if (!test::limit_address_space_to_mapped_plus(32 * 1024)) std::_Exit(10);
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

// In a child process: room for the packer's block, not for the packed file
// of an input of 4 MiB that does not compress.
[[noreturn]] void pack_buffer_without_room_for_the_file() {
  std::vector<std::uint8_t> input(std::size_t{4} << 20);
  std::uint32_t state = 1;
  for (std::uint8_t& b : input) b = static_cast<std::uint8_t>((state = state * 1103515245U + 12345U) >> 24);
  if (!test::limit_address_space_to_mapped_plus(std::uint64_t{1} << 20)) std::_Exit(10);
  try {
    static_cast<void>(pack_buffer(input, "BIG.BIN"));
    std::_Exit(11);
  } catch (const Error& error) {
    std::_Exit(error.kind() == ErrorKind::OutOfMemory ? 0 : 12);
  } catch (...) {
    std::_Exit(13);
  }
}
#endif

TEST(PackerMemoryDeathTest, BlockThatCannotBeHadIsOutOfMemory) {
#if defined(_WIN32)
  GTEST_SKIP() << "a limit on the address space is POSIX only";
#else
  if (test::SANITIZED) GTEST_SKIP() << "the sanitizers reserve far more address space than the limit leaves";
  EXPECT_EXIT(construct_without_room_for_the_block(), ::testing::ExitedWithCode(0), "");
#endif
}

// pack_buffer's own buffer ran out as std::bad_alloc, where every other
// shortage of memory is Error(OutOfMemory).
TEST(PackerMemoryDeathTest, PackBufferWithoutRoomForTheFileIsOutOfMemory) {
#if defined(_WIN32)
  GTEST_SKIP() << "a limit on the address space is POSIX only";
#else
  if (test::SANITIZED) GTEST_SKIP() << "the sanitizers reserve far more address space than the limit leaves";
  EXPECT_EXIT(pack_buffer_without_room_for_the_file(), ::testing::ExitedWithCode(0), "");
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
