// The POSIX file layer against the system calls' rough edges: signals that
// interrupt a blocked read or write, short transfers on a pipe, and the lock
// another run holds.
#include "cli/file_stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include "support/run_binary.hpp"

namespace korvelin::test {
namespace {

using namespace korvelin::cli;

namespace fs = std::filesystem;

volatile std::sig_atomic_t alarms = 0;
extern "C" void count_alarm(int) { alarms = alarms + 1; }

// SIGALRM every 200 us, its handler installed without SA_RESTART so that a
// blocked read or write returns EINTR, or a short count once some bytes have
// moved. Helper threads block it, so it lands in the thread under test.
class AlarmStorm {
 public:
  AlarmStorm() {
    struct sigaction sa {};
    sa.sa_handler = count_alarm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ::sigaction(SIGALRM, &sa, &previous_);
    alarms = 0;
    const itimerval every{{0, 200}, {0, 200}};
    ::setitimer(ITIMER_REAL, &every, nullptr);
  }
  ~AlarmStorm() {
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    // Ignoring first drops an alarm still pending, which the default action would turn into an exit.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGALRM, &ignore, nullptr);
    ::sigaction(SIGALRM, &previous_, nullptr);
  }
  AlarmStorm(const AlarmStorm&) = delete;
  AlarmStorm& operator=(const AlarmStorm&) = delete;

 private:
  struct sigaction previous_ {};
};

// Starts a helper thread that the storm leaves alone. SIGPIPE is blocked in
// it too, so a reader that gives up early shows as EPIPE in the helper, not
// as the end of the test process.
template <typename F>
std::thread helper_thread(F&& body) {
  sigset_t quiet, old;
  sigemptyset(&quiet);
  sigaddset(&quiet, SIGALRM);
  sigaddset(&quiet, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &quiet, &old);
  std::thread t(std::forward<F>(body));
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return t;
}

// When the side under test failed to open the FIFO, the helper is still
// blocked opening the other end; opening this end lets it go.
void release(const fs::path& fifo, int flags) {
  const int fd = ::open(fifo.c_str(), flags | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

constexpr std::size_t PIPE_PAYLOAD = 2 * 1024 * 1024;

TEST(FileSinkTest, SlowPipeReaderUnderSignalsGetsEveryByte) {
  TempDir dir;
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Bytes payload = random_bytes(PIPE_PAYLOAD, 3);

  Bytes received;
  std::thread reader = helper_thread([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::uint8_t chunk[4096];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) break;
      received.insert(received.end(), chunk, chunk + n);
      // Keep the pipe full so the writer spends its time blocked in write().
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    ::close(fd);
  });

  bool wrote = false;
  bool closed = false;
  int fired = 0;
  {
    AlarmStorm storm;
    // The open of a FIFO blocks until the reader arrives, and may itself be interrupted.
    auto sink = FileSink::create(fifo.string(), FileIdentity{});
    if (sink) {
      // One large write: the kernel moves it a pipe buffer at a time.
      wrote = sink->write(payload);
      closed = sink->close();
    }
    fired = alarms;
    if (!sink) release(fifo, O_WRONLY);
  }
  reader.join();

  EXPECT_TRUE(wrote);
  EXPECT_TRUE(closed);
  EXPECT_GT(fired, 10) << "too few signals to have interrupted anything";
  ASSERT_EQ(received.size(), payload.size());
  EXPECT_TRUE(received == payload);
}

TEST(FileSourceTest, SlowPipeWriterUnderSignalsDeliversEveryByte) {
  TempDir dir;
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Bytes payload = random_bytes(256 * 1024, 5);

  std::thread writer = helper_thread([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    // Small, paced writes: the reader finds the pipe empty and blocks again and again.
    for (std::size_t at = 0; at < payload.size(); at += 1000) {
      const std::size_t n = std::min<std::size_t>(1000, payload.size() - at);
      if (::write(fd, payload.data() + at, n) != static_cast<ssize_t>(n)) break;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ::close(fd);
  });

  Bytes received;
  bool failed = false;
  int fired = 0;
  {
    AlarmStorm storm;
    auto source = FileSource::open(fifo.string());
    if (source) {
      Bytes buffer(64 * 1024);
      for (;;) {
        const ReadResult r = source->read(buffer);
        if (r.failed) failed = true;
        if (r.count == 0) break;
        received.insert(received.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(r.count));
      }
    }
    fired = alarms;
    if (!source) release(fifo, O_RDONLY);
  }
  writer.join();

  EXPECT_FALSE(failed) << "an interrupted read was reported as a failure";
  EXPECT_GT(fired, 10) << "too few signals to have interrupted anything";
  ASSERT_EQ(received.size(), payload.size());
  EXPECT_TRUE(received == payload);
}

// Another run writing the same output holds its lock; truncating under it
// would cut that run's file and leave a mix of the two.
TEST(FileSinkTest, FileLockedElsewhereIsRefusedAndLeftWhole) {
  TempDir dir;
  const Bytes other_run = random_bytes(5000, 10);
  write_file(dir / "OUT.TYT", other_run);
  const int holder = ::open((dir / "OUT.TYT").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

  EXPECT_FALSE(FileSink::create((dir / "OUT.TYT").string(), FileIdentity{}).has_value());
  EXPECT_EQ(read_file(dir / "OUT.TYT"), other_run);

  ::close(holder);
  EXPECT_TRUE(FileSink::create((dir / "OUT.TYT").string(), FileIdentity{}).has_value()) << "the lock was released";
}

}  // namespace
}  // namespace korvelin::test
