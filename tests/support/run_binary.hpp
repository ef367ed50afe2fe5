// Running the built command as a child process, the scratch files that
// end-to-end tests need around it, and a check of the packed file it writes.
//
// run_program uses fork and execv, never a shell, so arguments reach the
// command byte for byte (blanks, brackets and quotes included). Standard
// output and standard error are captured in full while standard input is
// fed, all from one poll loop, so a child that fills one pipe while the test
// is busy with another can never deadlock the pair.
//
// KORVELIN_TEST_WRAPPER in the environment, if set, is split on blanks and
// put before the command, so that every run goes through a checker such as
// "valgrind --error-exitcode=99 -q --vgdb=no --leak-check=full" (--vgdb=no:
// valgrind's own scratch file would meet the tests' file-size limits).
// Timeouts are then ten times as long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvelin::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Creates (or truncates) the file, making its parent directories as needed.
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void write_file(const std::filesystem::path& path, std::string_view text);
// Throws std::runtime_error when the file cannot be read.
Bytes read_file(const std::filesystem::path& path);
// Names of the entries of a directory, sorted, without "." and "..".
std::vector<std::string> list_directory(const std::filesystem::path& path);

Bytes to_bytes(std::string_view text);
// Incompressible bytes, the same for the same seed on every run.
Bytes random_bytes(std::size_t count, std::uint32_t seed);

// Built up in a chain: RunOptions().in(dir).with_stdin(bytes).
struct RunOptions {
  std::filesystem::path cwd;                     // empty: the test's own directory
  std::optional<Bytes> stdin_bytes;              // none: standard input is /dev/null
  std::optional<std::uint64_t> file_size_limit;  // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
  int timeout_ms = 20000;                        // the child is killed past this (x10 under a wrapper)
  // The child's standard output in place of the capture pipe (RunResult::out
  // then stays empty); the test keeps and closes its own descriptor.
  std::optional<int> stdout_fd;
  std::vector<int> closed_fds;                       // of 0, 1 and 2: closed when the command starts
  std::optional<std::uint64_t> address_space_limit;  // RLIMIT_AS in bytes
  std::optional<std::uint64_t> stack_limit;          // RLIMIT_STACK in bytes
  // The command's whole environment; none: the test's own. A small stack
  // limit also bounds what exec accepts (a quarter of it, for arguments and
  // environment together).
  std::optional<std::vector<std::string>> environment;

  RunOptions& in(std::filesystem::path dir) {
    cwd = std::move(dir);
    return *this;
  }
  RunOptions& with_stdin(Bytes bytes) {
    stdin_bytes = std::move(bytes);
    return *this;
  }
  RunOptions& with_file_size_limit(std::uint64_t bytes) {
    file_size_limit = bytes;
    return *this;
  }
  RunOptions& with_stdout(int fd) {
    stdout_fd = fd;
    return *this;
  }
  RunOptions& with_closed(std::vector<int> fds) {
    closed_fds = std::move(fds);
    return *this;
  }
  RunOptions& with_address_space_limit(std::uint64_t bytes) {
    address_space_limit = bytes;
    return *this;
  }
  RunOptions& with_stack_limit(std::uint64_t bytes) {
    stack_limit = bytes;
    return *this;
  }
  RunOptions& with_environment(std::vector<std::string> variables) {
    environment = std::move(variables);
    return *this;
  }
};

struct RunResult {
  int exit_code = -1;  // -1 unless the child exited normally
  int signal = 0;      // the signal that ended the child, if one did
  bool timed_out = false;
  long max_rss_kib = 0;  // the child's peak resident set (the wrapper's, under one)
  std::string out;
  std::string err;
};

// Runs `program` with `args` as argv[1...]. Throws std::runtime_error when
// the child cannot be started at all.
RunResult run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

// Empty when `file` is a whole packed file (whole 128-byte records) whose
// label (stored name and stamp field) is `label` and whose stream decodes to
// `input` under a correct checksum; otherwise what is wrong with it.
std::string packed_file_fault(std::span<const std::uint8_t> file, std::span<const std::uint8_t> input,
                              std::string_view label);

// The words of KORVELIN_TEST_WRAPPER, empty when it is unset or blank.
std::vector<std::string> test_wrapper();
// Resource limits would bind the wrapper rather than the command (valgrind
// alone needs far more address space and stack than the command), so tests
// of limits skip themselves under one.
inline bool under_test_wrapper() { return !test_wrapper().empty(); }

#ifdef KORVELIN_BINARY
inline RunResult run_binary(const std::vector<std::string>& args, const RunOptions& options = {}) {
  return run_program(KORVELIN_BINARY, args, options);
}
#endif

}  // namespace korvelin::test
