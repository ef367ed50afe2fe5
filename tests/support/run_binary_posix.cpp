// The POSIX half of running the command: fork, exec and poll.
#include "support/run_binary.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace korvelin::test {

namespace {

// Runs a command as a child process, feeds its input and collects its output, error text, exit
// state and peak memory. run_program readies the argument strings, limits and pipes before the
// fork, and exec_child applies them through a ChildSetup, sending an errno back over a
// close-on-exec pipe if a step fails. The parent drops its copies of the child's ends, reads that
// report, then moves data in a poll loop until the pipes are closed or the deadline passes. The
// child is reaped last, which also yields its resource usage.
[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Closes on scope exit; release() hands the descriptor over.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  // Closes the held descriptor before taking the new one. With the default -1 the object ends up
  // empty, so a later reset or the destructor closes nothing twice.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

void make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  // Close-on-exec on both ends leaves the command only the copies dup2 makes. Otherwise it would
  // hold the write end of its own input pipe and never see the end of input.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno("pipe2");
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
}

// The test process writes into pipes whose reader may already have exited;
// that must show as EPIPE, not kill the test run.
void ignore_sigpipe_once() {
  static const bool done = [] {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGPIPE, &sa, nullptr);
    return true;
  }();
  (void)done;
}

using Resource = decltype(RLIMIT_FSIZE);

// Everything the child needs between fork and exec, prepared before fork.
struct ChildSetup {
  // The pointers borrow from locals of run_program, which must stay alive and unmoved until the
  // fork.
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;  // nullptr: the parent's environment
  const char* cwd = "";
  int in_fd = -1;
  int out_fd = -1;
  int err_fd = -1;
  int report_fd = -1;
  std::array<bool, 3> closed{};
  bool ignore_sigxfsz = false;
  // Filled from the front, one slot for each optional limit run_program knows; a fourth kind needs
  // a larger array.
  std::array<std::pair<Resource, struct rlimit>, 3> limits{};
  std::size_t limit_count = 0;
};

// Between fork and exec: async-signal-safe calls only.
[[noreturn]] void exec_child(const ChildSetup& c) {
  // Stays 0 until a step fails; the first failure skips the remaining steps, and its errno is what
  // the parent receives.
  int err = 0;
  if (::dup2(c.in_fd, STDIN_FILENO) < 0 || ::dup2(c.out_fd, STDOUT_FILENO) < 0 || ::dup2(c.err_fd, STDERR_FILENO) < 0) {
    err = errno;
  } else if (c.cwd[0] != '\0' && ::chdir(c.cwd) != 0) {
    err = errno;
  } else {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    // An ignored disposition survives exec; the command must see SIGPIPE as usual.
    sa.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &sa, nullptr);
    if (c.ignore_sigxfsz) {
      // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing.
      sa.sa_handler = SIG_IGN;
      ::sigaction(SIGXFSZ, &sa, nullptr);
    }
    for (std::size_t i = 0; i < c.limit_count && err == 0; ++i) {
      if (::setrlimit(c.limits[i].first, &c.limits[i].second) != 0) err = errno;
    }
    if (err == 0) {
      // The signal mask survives exec too, so signals blocked in the calling thread would
      // otherwise stay blocked in the command.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      // Closed last: the report descriptor is above 2, so a failed exec can still say why.
      for (int fd = 0; fd < 3; ++fd) {
        if (c.closed[static_cast<std::size_t>(fd)]) ::close(fd);
      }
      if (c.envp != nullptr) {
        ::execve(c.program, c.argv, c.envp);
      } else {
        ::execv(c.program, c.argv);
      }
      err = errno;
    }
  }
  (void)!::write(c.report_fd, &err, sizeof err);
  ::_exit(127);
}

// The program a wrapper's first word names: as given when it holds a '/',
// otherwise the first executable of that name on PATH (resolved before fork,
// since execvp's search is not async-signal-safe).
std::string resolve_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    // A PATH of "/a::/b" yields "/a", an empty piece and "/b", tried as /a/name, ./name and
    // /b/name. Without a further colon, substr takes the whole rest as the last piece.
    const std::size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return name;  // execv then reports ENOENT
    dirs.remove_prefix(colon + 1);
  }
}

void set_nonblocking(int fd) {
  // F_SETFL replaces the status flags, so the present ones are read first and kept.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) throw_errno("fcntl");
}

}  // namespace

TempDir::TempDir() {
  // A writable array, because mkdtemp puts the chosen name over the X's.
  char name[] = "/tmp/korvelin-test-XXXXXX";
  if (::mkdtemp(name) == nullptr) throw_errno("mkdtemp");
  path_ = name;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

int open_descriptor(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) throw_errno(path.string());
  return fd;
}

void close_descriptor(int fd) { ::close(fd); }

int pipe_without_reader() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno("pipe2");
  ::close(fds[0]);
  // The caller owns this end. With its reader gone, a write fails with EPIPE where SIGPIPE is
  // ignored.
  return fds[1];
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  ignore_sigpipe_once();

  // Everything the child touches is prepared before fork.
  std::vector<std::string> storage = test_wrapper();
  const bool wrapped = !storage.empty();
  if (wrapped) storage.front() = resolve_program(storage.front());
  storage.reserve(storage.size() + args.size() + 1);
  storage.push_back(program);
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only after the last insertion, since a vector that grows moves its strings.
  // Wrapper {"/w", "-q"}, program "p" and argument "x" give /w, -q, p, x and the closing null.
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string cwd = options.cwd.string();
  std::vector<std::string> environment_storage;
  std::vector<char*> envp;
  if (options.environment) {
    environment_storage = *options.environment;
    for (auto& variable : environment_storage) envp.push_back(variable.data());
    envp.push_back(nullptr);
  }

  ChildSetup setup;
  setup.program = argv[0];
  setup.argv = argv.data();
  // An environment that is given but empty passes only the closing null, so the command gets no
  // variables; one not given means the parent's.
  setup.envp = options.environment ? envp.data() : nullptr;
  setup.cwd = cwd.c_str();
  auto add_limit = [&setup](Resource resource, std::uint64_t value) {
    struct rlimit limit {};
    limit.rlim_cur = static_cast<rlim_t>(value);
    // The hard limit comes down with the soft one, so an unprivileged command cannot raise it
    // again.
    limit.rlim_max = limit.rlim_cur;
    setup.limits[setup.limit_count++] = {resource, limit};
  };
  if (options.file_size_limit) {
    add_limit(RLIMIT_FSIZE, *options.file_size_limit);
    setup.ignore_sigxfsz = true;
  }
  if (options.address_space_limit) add_limit(RLIMIT_AS, *options.address_space_limit);
  if (options.stack_limit) add_limit(RLIMIT_STACK, *options.stack_limit);
  for (const int fd : options.closed_fds) {
    if (fd < 0 || fd > 2) throw std::invalid_argument("only descriptors 0 to 2 can be closed");
    setup.closed[static_cast<std::size_t>(fd)] = true;
  }

  Fd out_read, out_write, err_read, err_write, in_read, in_write, report_read, report_write;
  if (!options.stdout_fd) make_pipe(out_read, out_write);
  if (!options.stderr_fd) make_pipe(err_read, err_write);
  make_pipe(report_read, report_write);
  if (options.stdin_bytes) {
    make_pipe(in_read, in_write);
  } else {
    in_read.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!in_read.open()) throw_errno("/dev/null");
  }
  setup.in_fd = in_read.get();
  setup.out_fd = options.stdout_fd ? *options.stdout_fd : out_write.get();
  setup.err_fd = options.stderr_fd ? *options.stderr_fd : err_write.get();
  setup.report_fd = report_write.get();

  const pid_t pid = ::fork();
  if (pid < 0) throw_errno("fork");
  if (pid == 0) exec_child(setup);
  // The parent's copies must go before the reads below: while it held a write end itself, neither
  // the report pipe nor the output pipes could reach their end.
  out_write.reset();
  err_write.reset();
  in_read.reset();
  report_write.reset();

  struct rusage usage {};
  auto reap = [pid, &usage] {
    int status = 0;
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    return status;
  };

  // The report pipe closes on a successful exec, or carries the errno of the failure.
  int exec_errno = 0;
  ssize_t got;
  do {
    // Blocks until the exec closes the pipe, giving 0 bytes, or the child writes its errno. An int
    // is small enough for a pipe to deliver it whole.
    got = ::read(report_read.get(), &exec_errno, sizeof exec_errno);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof exec_errno)) {
    reap();
    throw std::system_error(exec_errno, std::generic_category(), "cannot start " + storage.front());
  }

  RunResult result;
  const std::span<const std::uint8_t> feed =
      options.stdin_bytes ? std::span<const std::uint8_t>(*options.stdin_bytes) : std::span<const std::uint8_t>();
  std::size_t fed = 0;
  if (in_write.open()) {
    // POLLOUT promises only some room. A blocking write of the whole rest could hang while the
    // command itself waits for its full output pipe to be read.
    set_nonblocking(in_write.get());
    // Empty input is closed at once; in the loop a write of 0 bytes would never reach the branch
    // that closes the pipe.
    if (feed.empty()) in_write.reset();
  }

  // A wrapped command gets ten times as long: 2000 ms becomes 20 s.
  const auto timeout = std::chrono::milliseconds(options.timeout_ms) * (wrapped ? 10 : 1);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char chunk[65536];
  while (out_read.open() || err_read.open() || in_write.open()) {
    pollfd fds[3];
    nfds_t count = 0;
    Fd* owners[3];
    std::string* sinks[3];
    auto watch = [&](Fd& fd, short events, std::string* sink) {
      if (!fd.open()) return;
      fds[count] = {fd.get(), events, 0};
      owners[count] = &fd;
      sinks[count] = sink;
      ++count;
    };
    watch(out_read, POLLIN, &result.out);
    watch(err_read, POLLIN, &result.err);
    watch(in_write, POLLOUT, nullptr);

    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      break;
    }
    const int ready = ::poll(fds, count, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw_errno("poll");
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      Fd& fd = *owners[i];
      if (sinks[i] != nullptr) {
        // Reads on a hang-up as well as on POLLIN, so what is still in the pipe is drained; only a
        // read of 0 or a real error closes it.
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n > 0) {
          sinks[i]->append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          fd.reset();
        }
        continue;
      }
      if (fds[i].revents & (POLLERR | POLLHUP)) {
        fd.reset();  // the command stopped reading before the end; that is its right
        continue;
      }
      // May take only a part: of 100000 bytes, if 65536 go in, the next round offers the other
      // 34464. EAGAIN and EINTR just wait for another round.
      const ssize_t n = ::write(fd.get(), feed.data() + fed, feed.size() - fed);
      if (n > 0) {
        fed += static_cast<std::size_t>(n);
        if (fed == feed.size()) fd.reset();
      } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        fd.reset();
      }
    }
  }

  // A child whose output and error both go to files leaves no pipe to
  // watch; the deadline holds for it all the same.
  while (!result.timed_out) {
    // WNOWAIT leaves the exited child for reap(), which needs its status and usage. With WNOHANG a
    // child still running also returns 0, so the zeroed si_pid tells the two apart.
    siginfo_t info{};
    const int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r == 0 && info.si_pid != 0) break;
    if (r != 0 && errno != EINTR) throw_errno("waitid");
    if (std::chrono::steady_clock::now() >= deadline) {
      result.timed_out = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // The pid cannot have been reused, as the child is not reaped yet. SIGKILL cannot be caught, so
  // the blocking wait that follows comes to an end.
  if (result.timed_out) ::kill(pid, SIGKILL);
  const int status = reap();
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.max_rss_kib = usage.ru_maxrss;
  return result;
}

}  // namespace korvelin::test
