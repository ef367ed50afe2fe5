// Running the built command as a child process, the scratch files that
// end-to-end tests need around it, and a check of the packed file it writes.
//
// run_program never goes through a shell, so arguments reach the command
// byte for byte (blanks, brackets and quotes included): fork and execv on
// POSIX (run_binary_posix.cpp), CreateProcessW on Windows, with each
// argument quoted the way the C runtime splits the command line again and
// converted from UTF-8 (run_binary_windows.cpp). Standard output and
// standard error are captured in full while standard input is fed, so a
// child that fills one pipe while the test is busy with another can never
// deadlock the pair. Every string the tests hand over, paths and file names
// included, is UTF-8 on both hosts.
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

// The host the tests run on, for the cases that only one kind of system has.
#if defined(_WIN32)
inline constexpr bool WINDOWS_HOST = true;
#else
inline constexpr bool WINDOWS_HOST = false;
#endif

// The host a case of a table needs, for the cases that one kind of system
// lacks (FIFOs, resource limits, device names); on_this_host leaves the
// others out of the table, and `why` says why they are not tests here.
struct OnlyOn {
  enum Host { Any, Posix, Windows };
  Host host = Any;
  std::string_view why;
  // Empty when the case runs on this host; otherwise why it does not.
  std::string_view skip_reason() const {
    return host == Any || (host == Windows) == WINDOWS_HOST ? std::string_view() : why;
  }
};
inline OnlyOn posix_only(std::string_view why) { return {OnlyOn::Posix, why}; }
inline OnlyOn windows_only(std::string_view why) { return {OnlyOn::Windows, why}; }

// The rows of a table that this host runs, each row's `only` deciding: a row
// for the other kind of system would only ever skip here.
template <class Case>
std::vector<Case> on_this_host(std::vector<Case> cases) {
  std::erase_if(cases, [](const Case& c) { return !c.only.skip_reason().empty(); });
  return cases;
}

// `text` with each newline in the host's text form (CR LF on Windows): what
// a message or the progress line looks like on the command's standard streams.
std::string host_text(std::string_view text);

// The path that the UTF-8 bytes spell, whatever the host's narrow encoding.
std::filesystem::path utf8_path(std::string_view bytes);
// The path's UTF-8 bytes.
std::string utf8_of(const std::filesystem::path& path);

// A fresh directory under the system's directory for temporary files,
// removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // `name` in UTF-8.
  std::filesystem::path operator/(std::string_view name) const { return path_ / utf8_path(name); }

 private:
  std::filesystem::path path_;
};

// Creates (or truncates) the file, making its parent directories as needed.
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void write_file(const std::filesystem::path& path, std::string_view text);
// Throws std::runtime_error when the file cannot be read.
Bytes read_file(const std::filesystem::path& path);
// Names of the entries of a directory in UTF-8, sorted, without "." and "..".
std::vector<std::string> list_directory(const std::filesystem::path& path);

Bytes to_bytes(std::string_view text);
// Incompressible bytes, the same for the same seed on every run.
Bytes random_bytes(std::size_t count, std::uint32_t seed);

// Descriptors for RunOptions::with_stdout and with_stderr, not inherited by
// any other child. Throw std::system_error when the system refuses.
// open(2)'s O_WRONLY, O_CREAT, O_TRUNC and O_APPEND; the file is shared for
// reading and writing, as a shell's redirection opens it.
int open_descriptor(const std::filesystem::path& path, int flags);
void close_descriptor(int fd);
// The write end of a pipe whose read end is already closed.
int pipe_without_reader();

// Built up in a chain: RunOptions().in(dir).with_stdin(bytes). The limits
// and the environment are POSIX only: run_program refuses them on Windows
// with std::invalid_argument, and the tests that need them skip themselves
// there.
struct RunOptions {
  std::filesystem::path cwd;                     // empty: the test's own directory
  std::optional<Bytes> stdin_bytes;              // none: standard input is the null device
  std::optional<std::uint64_t> file_size_limit;  // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
  int timeout_ms = 20000;                        // the child is killed past this (x10 under a wrapper)
  // The child's standard output in place of the capture pipe (RunResult::out
  // then stays empty); the test keeps and closes its own descriptor.
  std::optional<int> stdout_fd;
  // Likewise for standard error (RunResult::err then stays empty); the same
  // descriptor as stdout_fd for `> file 2>&1`.
  std::optional<int> stderr_fd;
  // Of 0, 1 and 2: closed when the command starts (on Windows, the command
  // starts without that standard handle).
  std::vector<int> closed_fds;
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
  RunOptions& with_stderr(int fd) {
    stderr_fd = fd;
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
  int signal = 0;      // the signal that ended the child, if one did (never on Windows)
  bool timed_out = false;
  long max_rss_kib = 0;  // the child's peak resident set (the wrapper's, under one); 0 on Windows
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
