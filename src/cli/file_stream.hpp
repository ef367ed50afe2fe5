// FileSource and FileSink: the byte source and sink over host files; and
// what a run needs from its process around them.
//
// Plain POSIX descriptors, because the checks a safe run needs are not
// available through iostreams: refusing a directory as input, refusing an
// output that is the input itself (through a hard or symbolic link) before
// anything is truncated, and keeping two runs from writing one output file
// at once. Both retry interrupted calls and finish short writes, so a signal
// or a slow pipe never changes the bytes. Opening allocates nothing: both
// are values, and a run can have all its memory before it opens a file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "korvelin/korvelin.hpp"

namespace korvelin {

// Which file a descriptor refers to, for telling two names of one file apart.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The file that descriptor `fd` refers to; nullopt when it is not open.
std::optional<FileIdentity> identity_of_descriptor(int fd);

class FileSource final : public ByteSource {
 public:
  // nullopt when the path cannot be opened for reading or names a directory.
  static std::optional<FileSource> open(const char* path);
  static std::optional<FileSource> open(const std::string& path) { return open(path.c_str()); }
  FileSource(FileSource&& other) noexcept : fd_(std::exchange(other.fd_, -1)), identity_(other.identity_) {}
  FileSource& operator=(FileSource&&) = delete;
  ~FileSource() override;

  ReadResult read(std::span<std::uint8_t> into) override;
  FileIdentity identity() const { return identity_; }

 private:
  FileSource(int fd, FileIdentity identity) : fd_(fd), identity_(identity) {}
  int fd_;
  FileIdentity identity_;
};

class FileSink final : public ByteSink {
 public:
  // Creates the file, or truncates an existing one, for writing, and holds
  // an exclusive lock on it until it is closed. nullopt, with the file left
  // untouched, when it cannot be opened, when the path names the file
  // `keep`, or when another process holds the lock (another run is writing
  // it).
  static std::optional<FileSink> create(const std::string& path, const FileIdentity& keep);
  FileSink(FileSink&& other) noexcept : fd_(std::exchange(other.fd_, -1)), identity_(other.identity_) {}
  FileSink& operator=(FileSink&&) = delete;
  ~FileSink() override;

  bool write(std::span<const std::uint8_t> bytes) override;
  bool close() override;
  FileIdentity identity() const { return identity_; }

 private:
  FileSink(int fd, FileIdentity identity) : fd_(fd), identity_(identity) {}
  int fd_;
  FileIdentity identity_;
};

// Descriptors 0 to 2 are made open before any file is, so that neither the
// input nor the output can take the number of a closed one and receive a
// message or the progress line meant for the terminal. SIGPIPE is ignored,
// so that a reader that went away shows as a failed write. Allocates
// nothing. Where /dev/null cannot be opened the slot stays closed.
void prepare_standard_descriptors() noexcept;

inline constexpr int STANDARD_OUTPUT = 1;
inline constexpr int STANDARD_ERROR = 2;

// Writes the parts, in order, straight to `fd` (no stdio buffer is left for
// the exit to flush later) as far as it takes them; a failure is ignored.
// Allocates nothing.
void write_quietly(int fd, std::initializer_list<std::string_view> parts) noexcept;

}  // namespace korvelin
