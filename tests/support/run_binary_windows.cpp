// The Windows half of running the command: CreateProcessW, with a thread
// for each pipe.
#include "support/run_binary.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <windows.h>

namespace korvelin::test {

namespace {

// Runs a command through CreateProcessW, moves its streams on threads and collects its output and
// exit code. run_program joins wrapper, program and arguments into one quoted command line, makes
// a pipe for each output not given a descriptor, and creates the child while holding the
// inheritance lock. It then closes its own copies of the child's ends, without which the readers
// would never finish, and waits for the process up to the timeout. The threads use locals of
// run_program, so they are joined before the result is returned.
[[noreturn]] void throw_last_error(const std::string& what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

// Closes on scope exit.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  // There are two empty values, because CreateFileW reports failure with INVALID_HANDLE_VALUE
  // while the other calls here leave nullptr.
  bool open() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void reset(HANDLE handle = nullptr) {
    if (open()) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

// Windows' own conversion, not the command's: a fault in that one must not
// be hidden by the same fault on the test's side.
std::wstring wide(std::string_view utf8) {
  // MultiByteToWideChar treats a length of zero as an error, yet an empty argument is legitimate.
  if (utf8.empty()) return {};
  // The first call only measures. The explicit length keeps a terminator out of the count, and the
  // flag makes malformed UTF-8 yield 0 instead of replacement characters.
  const int size =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (size <= 0) throw std::invalid_argument("not UTF-8: " + std::string(utf8));
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
  return out;
}

// One argument as the C runtime's parser takes it back: quoted when it
// holds blanks or quotes or is empty; backslashes doubled only before a
// quote.
void append_argument(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // The parser halves backslashes only before a quote. One backslash and a quote become three
    // backslashes and a quote, while a\b inside a quoted argument keeps its single one.
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // A closing quote follows, so trailing backslashes are doubled too: one left single would escape
  // that quote and run this argument into the next.
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

// Handles become inheritable only inside this lock, and stop being so
// before it is released, so that runs started at once from several threads
// never inherit each other's pipe ends (which would keep a pipe from
// reporting its end).
std::mutex inheritance;

HANDLE inheritable_copy(HANDLE handle) {
  if (handle == nullptr) return nullptr;
  HANDLE copy = nullptr;
  // TRUE makes the copy inheritable while the original stays private to this process. The caller
  // must close the copy.
  if (DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS) == 0) {
    throw_last_error("DuplicateHandle");
  }
  return copy;
}

void make_pipe(Handle& read_end, Handle& write_end) {
  HANDLE r = nullptr;
  HANDLE w = nullptr;
  // Null security attributes make both ends non-inheritable; only the copies made under the lock
  // reach a child.
  if (CreatePipe(&r, &w, nullptr, 0) == 0) throw_last_error("CreatePipe");
  read_end.reset(r);
  write_end.reset(w);
}

void read_all(HANDLE from, std::string& into) {
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(from, chunk, sizeof chunk, &got, nullptr) != 0 && got > 0) into.append(chunk, got);
}

void write_all(HANDLE to, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    // Pieces of at most 1 MiB keep the size within a DWORD; 2.5 MiB goes out in three writes if
    // each is taken whole.
    const auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    // The command may stop reading before the end; that is its right.
    if (WriteFile(to, bytes.data(), want, &put, nullptr) == 0 || put == 0) return;
    bytes = bytes.subspan(put);
  }
}

}  // namespace

TempDir::TempDir() {
  wchar_t base[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH) throw_last_error("GetTempPathW");
  std::random_device seed;
  std::mt19937_64 names(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = std::filesystem::path(base) / ("korvelin-test-" + std::to_string(names()));
    // Creating the directory is itself the test for a free name, so two runs cannot settle on the
    // same one. Only a name already in use leads to another attempt.
    if (CreateDirectoryW(candidate.c_str(), nullptr) != 0) {
      path_ = candidate;
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw_last_error("CreateDirectoryW");
  }
  throw std::runtime_error("no fresh directory under the temporary directory");
}

TempDir::~TempDir() {
  // Through the \\?\ form, which names a file called con.txt rather than the
  // console: a test may leave one behind.
  std::error_code ignored;
  std::filesystem::remove_all(L"\\\\?\\" + path_.wstring(), ignored);
}

int open_descriptor(const std::filesystem::path& path, int flags) {
  // Binary mode keeps the C runtime from translating line ends. The permission bits matter only
  // when the flags ask for the file to be created.
  const int fd = _wopen(path.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), utf8_of(path));
  return fd;
}

void close_descriptor(int fd) { _close(fd); }

int pipe_without_reader() {
  int fds[2];
  if (_pipe(fds, 4096, _O_BINARY | _O_NOINHERIT) != 0) throw std::system_error(errno, std::generic_category(), "_pipe");
  _close(fds[0]);
  return fds[1];
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  if (options.file_size_limit || options.address_space_limit || options.stack_limit || options.environment) {
    throw std::invalid_argument("resource limits and a replaced environment are POSIX only");
  }
  std::array<bool, 3> closed{};
  for (const int fd : options.closed_fds) {
    if (fd < 0 || fd > 2) throw std::invalid_argument("only descriptors 0 to 2 can be closed");
    closed[static_cast<std::size_t>(fd)] = true;
  }

  std::vector<std::string> words = test_wrapper();
  const bool wrapped = !words.empty();
  // Absolute, since the child starts in another directory.
  words.push_back(utf8_of(std::filesystem::absolute(utf8_path(program))));
  words.insert(words.end(), args.begin(), args.end());
  std::wstring line;
  for (const std::string& word : words) {
    if (!line.empty()) line += L' ';
    append_argument(line, wide(word));
  }
  const std::wstring cwd = options.cwd.empty() ? std::wstring() : options.cwd.wstring();

  Handle out_read, out_write, err_read, err_write, in_read, in_write;
  if (!options.stdout_fd) make_pipe(out_read, out_write);
  if (!options.stderr_fd) make_pipe(err_read, err_write);
  if (options.stdin_bytes) {
    make_pipe(in_read, in_write);
  } else {
    in_read.reset(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!in_read.open()) throw_last_error("NUL");
  }
  const auto handle_of = [](std::optional<int> fd, const Handle& pipe) {
    // _get_osfhandle only lends the handle; the descriptor still owns it, so it is not wrapped in
    // a Handle here.
    return fd ? reinterpret_cast<HANDLE>(_get_osfhandle(*fd)) : pipe.get();
  };
  const HANDLE child_out = handle_of(options.stdout_fd, out_write);
  const HANDLE child_err = handle_of(options.stderr_fd, err_write);

  PROCESS_INFORMATION process{};
  {
    const std::lock_guard<std::mutex> lock(inheritance);
    // Declared after the lock and so destroyed before it: the inheritable copies are gone when the
    // mutex is released, even if CreateProcessW fails and throws. A closed stream becomes a null
    // handle.
    Handle in(closed[0] ? nullptr : inheritable_copy(in_read.get()));
    Handle out(closed[1] ? nullptr : inheritable_copy(child_out));
    Handle err(closed[2] ? nullptr : inheritable_copy(child_err));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.get();
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    // With no application name, the program is the first word of the line. The buffer must be
    // writable, since CreateProcessW may modify it.
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                       cwd.empty() ? nullptr : cwd.c_str(), &startup, &process) == 0) {
      throw_last_error("cannot start " + words.front());
    }
  }
  Handle process_handle(process.hProcess);
  Handle thread_handle(process.hThread);
  out_write.reset();
  err_write.reset();
  in_read.reset();

  RunResult result;
  std::thread out_reader;
  // A thread per pipe keeps a command that fills one stream from stalling while another is being
  // served. std::ref is needed because std::thread copies its arguments.
  if (out_read.open()) out_reader = std::thread(read_all, out_read.get(), std::ref(result.out));
  std::thread err_reader;
  if (err_read.open()) err_reader = std::thread(read_all, err_read.get(), std::ref(result.err));
  std::thread feeder;
  if (in_write.open()) {
    feeder = std::thread([&] {
      write_all(in_write.get(), *options.stdin_bytes);
      // Closing the write end is what tells the command its input is over, also when there were no
      // bytes to send.
      in_write.reset();
    });
  }

  const auto timeout = std::chrono::milliseconds(options.timeout_ms) * (wrapped ? 10 : 1);
  if (WaitForSingleObject(process_handle.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    result.timed_out = true;
    TerminateProcess(process_handle.get(), 1);
    // TerminateProcess only starts the ending, so this waits until the process is really gone.
    WaitForSingleObject(process_handle.get(), INFINITE);
  }
  // Joined only after the process has ended: the readers can then take what is left in the pipes,
  // and a feeder stuck on a full pipe sees its write fail.
  if (feeder.joinable()) feeder.join();
  if (out_reader.joinable()) out_reader.join();
  if (err_reader.joinable()) err_reader.join();

  DWORD code = 0;
  // After a timeout the code would be the 1 given to TerminateProcess, not the command's own, so
  // exit_code is left as it was.
  if (!result.timed_out && GetExitCodeProcess(process_handle.get(), &code) != 0)
    result.exit_code = static_cast<int>(code);
  return result;
}

}  // namespace korvelin::test
