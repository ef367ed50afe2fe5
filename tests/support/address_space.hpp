// What tests of memory limits share: whether the sanitizers are in the
// build (they reserve terabytes of address space, so a limit leaves them
// nothing), and a limit on the address space just above what is mapped.
#pragma once

#include <cstdint>
#include <fstream>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace korvelin::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool SANITIZED = true;
#else
inline constexpr bool SANITIZED = false;
#endif
#else
inline constexpr bool SANITIZED = false;
#endif

#if !defined(_WIN32)
// The address space the process has mapped now, in bytes.
inline std::uint64_t mapped_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * 4096;
}

// For a child process: room for what is mapped already and `room` bytes
// more. False when the limit cannot be set.
inline bool limit_address_space_to_mapped_plus(std::uint64_t room) {
  const auto limit = static_cast<rlim_t>(mapped_bytes() + room);
  const struct rlimit as { limit, limit };
  return ::setrlimit(RLIMIT_AS, &as) == 0;
}
#endif

}  // namespace korvelin::test
