// The file layer on POSIX systems: plain descriptors.
#include "cli/file_stream.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace korvelin::cli {

namespace {

int descriptor(NativeFile file) { return static_cast<int>(file); }

FileIdentity identity_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The lock is only for keeping runs of this command apart: a file system
// that cannot lock at all does not stop the run, only a lock held does.
bool lock_held_elsewhere(int fd) {
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  return r != 0 && errno == EWOULDBLOCK;
}

}  // namespace

bool standard_stream_is_file(StandardStream stream, const FileIdentity& file) {
  struct stat st {};
  return ::fstat(stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO, &st) == 0 && identity_of(st) == file;
}

std::optional<FileSource> FileSource::open(const char* path) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Opening a directory for reading succeeds on Linux; reading it does not.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return FileSource(fd, identity_of(st));
}

FileSource::~FileSource() {
  if (file_ >= 0) ::close(descriptor(file_));
}

ReadResult FileSource::read(std::span<std::uint8_t> into) {
  for (;;) {
    const ssize_t n = ::read(descriptor(file_), into.data(), into.size());
    if (n >= 0) return {static_cast<std::size_t>(n), false};
    if (errno != EINTR) return {0, true};
  }
}

std::optional<FileSink> FileSink::create(const std::string& path, const FileIdentity& keep) {
  int fd;
  // No O_TRUNC here: the identity check and the lock must come before
  // anything is cut.
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || identity_of(st) == keep || lock_held_elsewhere(fd) ||
      (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return std::nullopt;
  }
  return FileSink(fd, identity_of(st));
}

FileSink::~FileSink() {
  if (file_ >= 0) ::close(descriptor(file_));
}

bool FileSink::write(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(descriptor(file_), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool FileSink::close() {
  const int fd = descriptor(std::exchange(file_, NO_FILE));
  // close() is not retried on EINTR: on Linux the descriptor is gone either way.
  return fd >= 0 && ::close(fd) == 0;
}

std::string_view path_for_names(std::string_view path) { return path; }

void prepare_process() noexcept {
  for (int fd = 0; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open() takes the lowest free number, which is fd: the lower ones are open by now.
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) ::close(null_fd);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

void write_quietly(StandardStream stream, std::initializer_list<std::string_view> parts) noexcept {
  const int fd = stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
  constexpr std::size_t MAX_PARTS = 8;
  std::array<iovec, MAX_PARTS> vec{};
  std::size_t count = 0;
  for (const std::string_view part : parts) {
    if (count == MAX_PARTS) break;
    if (part.empty()) continue;
    // writev does not write through iov_base; the cast only fits its type.
    vec[count++] = {const_cast<char*>(part.data()), part.size()};
  }
  // One writev keeps a message in one piece; a short write goes on from where it stopped.
  std::size_t first = 0;
  while (first < count) {
    const ssize_t n = ::writev(fd, vec.data() + first, static_cast<int>(count - first));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    auto done = static_cast<std::size_t>(n);
    while (first < count && done >= vec[first].iov_len) done -= vec[first++].iov_len;
    if (first < count) {
      vec[first].iov_base = static_cast<char*>(vec[first].iov_base) + done;
      vec[first].iov_len -= done;
    }
  }
}

}  // namespace korvelin::cli
